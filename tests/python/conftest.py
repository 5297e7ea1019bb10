"""Fixtures for the tests of the Python module: simulated targets on
pseudo-terminals, the source tree's files, and capture files to serve.

CTest runs these with PYTHONPATH set to the built module's folder and
TAVRIN_TARGET / TAVRIN_CAPTURE naming the built programs."""

import os
import pathlib
import shutil
import signal
import subprocess
import tempfile

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        pytest.skip(f"{name} not found: set {variable}")
    return path


class Target:
    """A tavrin-target process serving one pseudo-terminal."""

    def __init__(self, args, log):
        self.log = log
        self.proc = subprocess.Popen([program("TAVRIN_TARGET", "tavrin-target"), *map(str, args)],
                                     stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL)
        # The first whole line is the port's device path.
        line = self.proc.stdout.readline().decode()
        if not line.endswith("\n"):
            self.proc.wait(timeout=60)
            log.seek(0)
            raise RuntimeError(f"tavrin-target printed no port: {log.read()!r}")
        self.port = line.strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


@pytest.fixture
def start_target(tmp_path):
    """start_target(*args) starts tavrin-target with those arguments and
    gives its Target; every one started is stopped after the test."""
    started = []

    def start(*args):
        log = tempfile.TemporaryFile(dir=tmp_path)
        target = Target(args, log)
        started.append((target, log))
        return target

    yield start
    for target, log in started:
        target.stop()
        log.close()


@pytest.fixture
def source():
    return SOURCE


@pytest.fixture
def rng():
    return np.random.default_rng(18)


@pytest.fixture
def served(tmp_path, rng):
    """served(size) writes a capture file of random bytes and gives its
    path and bytes, for tavrin-target --replay."""

    def make(size, name="served.raw"):
        data = rng.integers(0, 256, size, dtype=np.uint8).tobytes()
        path = tmp_path / name
        path.write_bytes(data)
        return path, data

    return make
