"""Port.frames() against the simulated target: a stream taken back to back
and numbered, an asking target, broken frames skipped, a loop that falls
behind, the ways a run ends (break, close, an exception, Ctrl+C, a
failure), and the port usable again after each."""

import logging
import re
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tavrin

CAMERA_BYTES = 160 * 120
VGA_BYTES = 640 * 480 + 256 * 4
# 19,205 bytes a frame (the marker and the picture) at 230,400 baud: about
# 0.83 s each, so that a loop on a busy machine never falls three frames
# behind.
SLOW_STREAM = ["--baud", "230400"]
FRAME_SECONDS = (5 + CAMERA_BYTES) * 10 / 230400


@pytest.fixture
def camera(source):
    return source / "dist/profiles/camera-160x120-gray.ini"


@pytest.fixture
def stream(start_target, served, camera):
    """stream(*args) starts a streaming 160 x 120 gray8 target showing a
    picture of random bytes; gives its port and the picture's bytes."""

    def start(*args):
        path, data = served(CAMERA_BYTES)
        return start_target("--profile", camera, "--replay", path, *args).port, data

    return start


@pytest.fixture
def events():
    """The warnings of the logger "tavrin" as ("warning", text), in one list
    with whatever the test appends, in the order they came."""
    seen = []

    class Seen(logging.Handler):
        def emit(self, record):
            seen.append(("warning", record.getMessage()))

    handler = Seen(logging.WARNING)
    logger = logging.getLogger("tavrin")
    logger.addHandler(handler)
    yield seen
    logger.removeHandler(handler)


def warnings_of(events):
    return [text for kind, text in events if kind == "warning"]


def assert_usable(port, data):
    """The port is open and free: a capture and a new run take whole frames."""
    assert port.is_open
    assert port.capture(timeout=60).raw == data
    again = list(port.frames(count=1))
    assert [f.number for f in again] == [1] and again[0].raw == data


# --- Frames as they come ---------------------------------------------------


def test_a_stream_comes_numbered_in_order_each_frame_whole(stream, camera, events):
    port, data = stream(*SLOW_STREAM)
    with tavrin.Port(port, profile=camera) as p:
        before = time.time()
        for frame in p.frames(count=4):
            events.append(("frame", frame))
        after = time.time()
        frames = [value for kind, value in events if kind == "frame"]
        assert warnings_of(events) == []
        assert [f.number for f in frames] == [1, 2, 3, 4]
        # The target shows one picture: every frame is it, byte for byte.
        picture = np.repeat(np.frombuffer(data, np.uint8), 3).reshape(120, 160, 3)
        for f in frames:
            assert f.complete and f.raw == data
            np.testing.assert_array_equal(f.rgb, picture)
        times = [f.time for f in frames]
        elapsed = [f.elapsed for f in frames]
        assert before <= times[0] and times[-1] <= after
        assert times == sorted(set(times)) and elapsed == sorted(set(elapsed)) and elapsed[0] == 0.0
        # Back to back, none lost between them: the target's pace is the
        # clock here, and a host that purged the line before each frame
        # would meet every other one, twice as far apart.
        assert elapsed[-1] < 1.5 * 3 * FRAME_SECONDS
        assert repr(frames[2]) == "<tavrin.Frame 160x120 gray8 number 3>"
        # The run gave the port back when its count was reached.
        assert_usable(p, data)


def test_an_asking_target_is_asked_for_each_frame(start_target, served):
    path, data = served(VGA_BYTES)
    target = start_target("--replay", path)
    with tavrin.Port(target.port) as p:
        frames = list(p.frames(count=5))
        assert [f.number for f in frames] == [1, 2, 3, 4, 5]
        assert all(f.raw == data for f in frames)
        assert [f.elapsed for f in frames] == sorted(set(f.elapsed for f in frames))
        assert_usable(p, data)
    # A single capture is timed too, and has no number.
    single = tavrin.capture(target.port)
    assert single.number is None and single.elapsed is None and single.time <= time.time()


def test_a_broken_streamed_frame_is_skipped_said_and_takes_no_number(stream, camera, events):
    # The fourth frame the target sends loses 10 bytes on the line: it is
    # torn. (Which of the target's frames is the host's first depends on
    # when it opened the port: it streams from its start.)
    port, data = stream(*SLOW_STREAM, "--drop-after", "1000", "--drop-count", "10", "--fault-only", "4")
    with tavrin.Port(port, profile=camera) as p:
        for frame in p.frames(count=5):
            events.append(("frame", frame.number))
            assert frame.raw == data
    assert [value for kind, value in events if kind == "frame"] == [1, 2, 3, 4, 5]
    kinds = [kind for kind, _ in events]
    assert kinds.count("warning") == 1, kinds
    # Said just before the whole frame after it, by that frame's number.
    at = kinds.index("warning")
    warning, after = events[at][1], events[at + 1][1]
    assert warning.startswith("Capture stopped: the frame's") and "bytes were lost on the way" in warning
    assert warning.endswith(f"The frame is not used. Skipped: the next whole frame will be number {after}.")


def test_frames_not_kept_by_a_loop_that_falls_behind_keep_their_numbers(stream, camera, events):
    # As fast as the pseudo-terminal goes: hundreds of frames while the
    # loop sleeps over its first one.
    port, data = stream()
    with tavrin.Port(port, profile=camera) as p:
        for frame in p.frames(count=8):
            events.append(("frame", frame.number))
            if frame.number == 1:
                time.sleep(2)
    numbers = [value for kind, value in events if kind == "frame"]
    assert len(numbers) == 8 and numbers[0] == 1 and numbers == sorted(set(numbers)) and numbers[-1] > 8
    # Every gap in the numbers, and nothing else, is said just before the
    # frame after it, by the numbers missing.
    last, said = 0, []
    for kind, value in events:
        if kind == "warning":
            said.append(value)
            continue
        missing = range(last + 1, value)
        if not missing:
            expected = []
        elif len(missing) == 1:
            expected = [f"Frame {missing[0]} came whole but was not kept: the loop fell behind the target by more "
                        "than the 3 frames that wait for it."]
        else:
            expected = [f"Frames {missing[0]} to {missing[-1]} came whole but were not kept: the loop fell behind "
                        "the target by more than the 3 frames that wait for it."]
        assert said == expected, (last, value)
        last, said = value, []


@pytest.mark.parametrize(
    "faults, retries, numbers, tries, end",
    [
        # The second exchange falls silent after 1000 bytes; tried again, it is whole.
        (["--fault-only", "2"], 1, [1, 2, 3], 1, None),
        (["--fault-only", "2"], 3, [1, 2, 3], 1, None),
        # Not tried again: the run ends after the first frame.
        (["--fault-only", "2"], 0, [1], 0, "short"),
        # Every exchange falls silent: the first frame's tries run out.
        ([], 2, [], 2, "short"),
    ],
)
def test_retries_apply_to_each_frame(start_target, events, faults, retries, numbers, tries, end):
    target = start_target("--stop-after", "1000", *faults)
    got = []
    with tavrin.Port(target.port) as p:
        if end is None:
            got = [f.number for f in p.frames(count=3, silence=0.5, retries=retries)]
        else:
            with pytest.raises(tavrin.CaptureError) as e:
                for frame in p.frames(count=3, silence=0.5, retries=retries):
                    got.append(frame.number)
            assert e.value.end == end and re.match("Capture stopped: 1,?000 of ", str(e.value))
        assert got == numbers
        # Each try said as a single capture's retries are.
        said = warnings_of(events)
        assert len(said) == tries
        for n, text in enumerate(said, start=2):
            assert re.match("Capture stopped: 1,?000 of ", text) and text.endswith(f"Trying again ({n} of {retries + 1}).")
        if faults:
            assert p.capture().complete


# --- How a run ends --------------------------------------------------------


def leave_by_break(p):
    for frame in p.frames():
        if frame.number >= 2:
            break


def leave_by_close(p):
    frames = p.frames()
    assert next(frames).number == 1
    frames.close()
    frames.close()
    with pytest.raises(StopIteration):
        next(frames)
    return frames


def leave_by_exception(p):
    with pytest.raises(ZeroDivisionError):
        for frame in p.frames():
            if frame.number >= 2:
                1 / 0


def leave_by_with_block(p):
    # The run named, so that only its with block ends it.
    with p.frames() as frames:
        assert next(frames).number == 1
    assert repr(frames).endswith(": 1 taken, over>")
    return frames


@pytest.mark.parametrize("leave", [leave_by_break, leave_by_close, leave_by_exception, leave_by_with_block])
def test_a_run_left_early_gives_the_port_back(stream, camera, leave):
    port, data = stream("--paced")
    with tavrin.Port(port, profile=camera) as p:
        kept = leave(p)
        assert_usable(p, data)
        del kept


def test_a_run_is_refused_while_another_runs_or_the_port_is_closed(stream, camera):
    port, _ = stream(*SLOW_STREAM)
    with tavrin.Port(port, profile=camera) as p:
        with p.frames() as first:
            assert next(first).number == 1
            for run in (p.capture, lambda: next(p.frames())):
                with pytest.raises(tavrin.PortError, match="is busy with another capture") as e:
                    run()
                assert (e.value.port, e.value.reason) == (port, "busy")
    closed = p.frames()
    with pytest.raises(tavrin.PortError, match="is closed") as e:
        next(closed)
    assert e.value.reason == "closed"
    with pytest.raises(StopIteration):
        next(closed)


@pytest.mark.parametrize(
    "count, error, words",
    [
        (0, ValueError, "count must be from 1 to 2147483647, or None .until the loop stops., not 0"),
        (-3, ValueError, "not -3"),
        (2 ** 40, ValueError, "not 1099511627776"),
        (True, TypeError, "count must be a whole number of 1 or more, or None"),
        ("3", TypeError, "count must be a whole number"),
    ],
)
def test_bad_counts_are_refused_before_the_port_is_used(start_target, count, error, words):
    target = start_target()
    with tavrin.Port(target.port) as p:
        with pytest.raises(error, match=words):
            p.frames(count=count)
        with pytest.raises(ValueError, match="retries must be from 0 to 100"):
            p.frames(retries=101)
        with pytest.raises(ValueError, match="timeout"):
            p.frames(timeout=0)
        assert p.capture().complete


def test_a_failure_ends_the_run_with_its_reason_after_the_frames_before_it(stream, camera):
    # The 50th frame's exchange hangs up part way. (The target streams from
    # its start: the first few frames wait in the pseudo-terminal's buffer,
    # and the host's first capture purges them.)
    port, _ = stream("--hang-up-after", "5000", "--fault-only", "50")
    got = []
    with tavrin.Port(port, profile=camera) as p:
        with pytest.raises(tavrin.CaptureError) as e:
            for frame in p.frames():
                got.append(frame.number)
    # The frames that waited for the loop came before the error.
    assert got[0] == 1 and got == sorted(set(got)) and len(got) >= 3
    assert e.value.end == "hung-up" and "the port hung up after" in str(e.value)


def test_a_port_closed_by_another_thread_ends_the_run(stream, camera):
    port, _ = stream(*SLOW_STREAM)
    p = tavrin.Port(port, profile=camera)
    got = []
    closer = None
    try:
        with pytest.raises(tavrin.CaptureError) as e:
            for frame in p.frames():
                got.append(frame.number)
                if closer is None:
                    closer = threading.Thread(target=p.close)
                    closer.start()
    finally:
        if closer:
            closer.join()
        p.close()
    assert got and got[0] == 1
    assert e.value.end == "interrupted" and f"Port {port} was closed while the capture ran." in str(e.value)
    assert not p.is_open


def test_frames_of_the_wrong_size_end_the_run_after_ten_in_a_row(start_target, camera, events):
    # The target's frames are 160 x 100: every one the host takes is torn.
    target = start_target("--profile", camera, "--size", "160x100")
    with tavrin.Port(target.port, profile=camera) as p:
        with pytest.raises(tavrin.CaptureError) as e:
            next(p.frames())
        assert e.value.end == "torn"
        assert str(e.value).endswith("That is 10 frames in a row broken and none whole, so the frames stop: check "
                                     "that the profile's size and format are the target's, and that the line "
                                     "loses no bytes.")
        said = warnings_of(events)
        assert len(said) == 9 and all(t.endswith("Skipped: the next whole frame will be number 1.") for t in said)


# --- Ctrl+C ----------------------------------------------------------------

CTRL_C = r"""
import signal, sys
import tavrin

signal.signal(signal.SIGINT, signal.default_int_handler)   # a test run in the background ignores it
port, profile = sys.argv[1], sys.argv[2] or None
with tavrin.Port(port, profile=profile) as p:
    try:
        print("taking", flush=True)
        for frame in p.frames():
            print("frame", frame.number, flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    try:
        print("captured again", p.capture(timeout=5).complete, flush=True)
    except tavrin.CaptureError as e:
        print("port free:", e.end, flush=True)   # not busy: the run gave it back
print("closed", flush=True)
"""


@pytest.mark.parametrize(
    "kind, after, again",
    [
        # Frames keep coming: Ctrl+C meets the loop's body or its wait.
        ("stream", "frame 2\n", "captured again True\n"),
        # A VGA frame at 115,200 baud takes about 27 s: Ctrl+C meets the wait.
        ("asking", "taking\n", "port free: deadline-passed\n"),
    ],
)
def test_ctrl_c_ends_the_run_and_the_port_is_used_again(stream, start_target, camera, tmp_path, kind, after, again):
    if kind == "stream":
        port, _ = stream("--paced")
        profile = str(camera)
    else:
        port, profile = start_target("--baud", "115200").port, ""
    script = tmp_path / "ctrl_c.py"
    script.write_text(CTRL_C)
    child = subprocess.Popen([sys.executable, str(script), port, profile], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        while not lines or lines[-1] != after:
            line = child.stdout.readline()
            assert line, f"the child ended after {lines!r}: {child.stderr.read()}"
            lines.append(line)
        if kind == "asking":
            time.sleep(1)  # into the wait for the first frame, most likely
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == 0, err
    assert out.splitlines(keepends=True)[-3:] == ["interrupted\n", again, "closed\n"], out + err
