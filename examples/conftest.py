"""The test bench's fixtures: the board under test. Here it is the
simulated target showing pictures/board.png; on a real bench the fixture
would power the board up and yield its serial port instead.

The module and the simulated target are taken from the build folder when
they are not installed (scripts/build.sh), so that
`python3 -m pytest examples` works from the top of the repository."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
BUILD = HERE.parent / "build"

try:
    import tavrin  # noqa: F401
except ImportError:
    sys.path.insert(0, str(BUILD / "python" / "module"))


def simulated_target():
    for candidate in (os.environ.get("TAVRIN_TARGET"), BUILD / "tavrin-target", shutil.which("tavrin-target")):
        if candidate and os.access(candidate, os.X_OK):
            return str(candidate)
    pytest.skip("tavrin-target not found: build it (scripts/build.sh) or install the tavrin package")


@pytest.fixture
def board():
    """The board's serial port, with the board showing its home screen."""
    target = subprocess.Popen(
        [simulated_target(), "--profile", str(HERE / "board.ini"), "--image", str(HERE / "pictures" / "board.png")],
        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    port = target.stdout.readline().decode()
    try:
        assert port.endswith("\n"), "the simulated target printed no port"
        yield port.strip()
    finally:
        target.send_signal(signal.SIGINT)
        target.wait(timeout=60)
        target.stdout.close()
