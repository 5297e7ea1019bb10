"""The Python module against the simulated target on a pseudo-terminal:
captures byte for byte, profiles, a port kept open, comparisons, every kind
of error, Ctrl+C during a capture, and the port given back each time."""

import errno
import json
import os
import struct
import pathlib
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

import numpy as np
import pytest

import tavrin

VGA_SCREEN, VGA_PALETTE = 640 * 480, 256 * 4
VGA_BYTES = VGA_SCREEN + VGA_PALETTE
LCD_BYTES = 320 * 240 * 2


# Decoders of our own, written from the wire formats, not from the module.
def vga_picture(data):
    indices = np.frombuffer(data[:VGA_SCREEN], np.uint8).reshape(480, 640)
    palette = np.frombuffer(data[VGA_SCREEN:], np.uint8).reshape(256, 4)[:, [2, 1, 0]]
    return indices, palette, palette[indices]


def rgb565le_picture(data, width=320, height=240):
    w = np.frombuffer(data, "<u2").reshape(height, width).astype(np.uint16)
    r, g, b = w >> 11, (w >> 5) & 63, w & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=2).astype(np.uint8)


def write_ppm(path, rgb):
    h, w, _ = rgb.shape
    path.write_bytes(b"P6\n%d %d\n255\n" % (w, h) + np.ascontiguousarray(rgb, np.uint8).tobytes())


def read_ppm(path):
    data = path.read_bytes()
    magic, w, h, top, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and top == b"255"
    return np.frombuffer(pixels, np.uint8).reshape(int(h), int(w), 3)


def line_settings(port):
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def set_unusual_settings(port):
    """Settings no capture leaves behind: 9600 baud, a cooked line with
    echo. Returns them as they read back."""
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        attrs = termios.tcgetattr(fd)
        attrs[3] |= termios.ICANON | termios.ECHO
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def command(*args):
    capture = os.environ.get("TAVRIN_CAPTURE")
    if not capture:
        pytest.skip("TAVRIN_CAPTURE is not set")
    return subprocess.run([capture, *map(str, args)], capture_output=True, text=True, timeout=120)


# --- Captures --------------------------------------------------------------


def test_capture_is_byte_exact_and_decoded(start_target, served):
    path, data = served(VGA_BYTES)
    target = start_target("--replay", path)
    before = set_unusual_settings(target.port)

    frame = tavrin.capture(target.port)

    assert frame.complete and (frame.width, frame.height) == (640, 480)
    assert frame.raw == data
    indices, palette, picture = vga_picture(data)
    assert frame.rgb.shape == (480, 640, 3) and frame.rgb.dtype == np.uint8
    np.testing.assert_array_equal(frame.rgb, picture)
    np.testing.assert_array_equal(frame.indices, indices)
    np.testing.assert_array_equal(frame.palette, palette)
    assert frame.profile["name"] == "vga"
    assert line_settings(target.port) == before


@pytest.mark.parametrize(
    "how",
    [
        pytest.param(lambda source: {"profile": str(source / "dist/profiles/lcd-320x240-rgb565.ini")}, id="file"),
        pytest.param(lambda source: {"profile": source / "dist/profiles/lcd-320x240-rgb565.ini"}, id="pathlike"),
        pytest.param(lambda source: {"profile": "lcd-320x240-rgb565"}, id="name"),
        pytest.param(lambda source: {"size": (320, 240), "format": "rgb565le", "screen_request": b"S",
                                     "palette_request": "none", "baud": 921600}, id="keys"),
        pytest.param(lambda source: {"profile": "vga", "size": "320x240", "format": "rgb565le",
                                     "screen_request": "53", "palette_request": [], "baud": "921600"},
                     id="name-and-keys"),
    ],
)
def test_capture_with_another_profile(start_target, served, source, how):
    path, data = served(LCD_BYTES)
    target = start_target("--profile", source / "dist/profiles/lcd-320x240-rgb565.ini", "--replay", path)

    frame = tavrin.capture(target.port, **how(source))

    assert (frame.width, frame.height) == (320, 240)
    assert frame.raw == data
    np.testing.assert_array_equal(frame.rgb, rgb565le_picture(data))
    assert frame.indices is None and frame.palette is None
    assert frame.profile["format"] == "rgb565le" and frame.profile["screen-request"] == "53"


def test_port_stays_open_for_repeated_captures(start_target, served):
    path, data = served(VGA_BYTES)
    target = start_target("--replay", path)
    before = set_unusual_settings(target.port)

    with tavrin.Port(target.port) as p:
        assert p.is_open and p.port == target.port
        frames = [p.capture() for _ in range(3)]
        # Held while open: a second opener is refused.
        with pytest.raises(tavrin.PortError, match=f"{target.port} is in use by python3 \\(PID {os.getpid()}\\)"):
            tavrin.Port(target.port)

    assert [f.raw for f in frames] == [data] * 3
    assert not p.is_open
    assert line_settings(target.port) == before
    with pytest.raises(tavrin.PortError, match="closed"):
        p.capture()
    # Given back: it opens again at once.
    assert tavrin.capture(target.port).raw == data


def test_port_is_given_back_when_the_block_raises(start_target):
    target = start_target()
    before = set_unusual_settings(target.port)
    with pytest.raises(ZeroDivisionError):
        with tavrin.Port(target.port) as p:
            p.capture()
            1 / 0
    assert not p.is_open
    assert line_settings(target.port) == before


def test_capture_releases_the_interpreter_while_it_runs(start_target, source):
    # 19,200 bytes at 115,200 baud: about 1.7 s on the wire.
    keys = {"size": "160x120", "format": "gray8", "palette_request": "none", "baud": 115200}
    target = start_target(*sum((["--" + k.replace("_", "-"), str(v)] for k, v in keys.items()), []))
    result = []
    worker = threading.Thread(target=lambda: result.append(tavrin.capture(target.port, **keys)))
    worker.start()
    turns = 0
    while worker.is_alive():
        turns += 1
        time.sleep(0.01)
    worker.join()
    assert result and result[0].complete
    # Held for the whole capture, this thread would hardly have run at all.
    assert turns >= 20


# --- Comparing -------------------------------------------------------------


@pytest.fixture
def captured(start_target, served):
    path, data = served(VGA_BYTES)
    target = start_target("--replay", path)
    return tavrin.capture(target.port), vga_picture(data)[2]


def test_compare_figures_tolerance_mask_and_diff(captured, tmp_path):
    frame, picture = captured
    expected = picture.astype(np.int16)
    # Three pixels off by 5 in one channel, one off by 40.
    for (y, x), by in {(10, 20): 5, (12, 22): -5, (15, 30): 5, (300, 600): 40}.items():
        expected[y, x, 1] = np.clip(expected[y, x, 1] + by, 0, 255)
        if expected[y, x, 1] == picture[y, x, 1]:  # clipped back: push the other way
            expected[y, x, 1] -= np.sign(by) * abs(by)
    expected = expected.astype(np.uint8)
    write_ppm(tmp_path / "expected.ppm", expected)

    exact = frame.compare(tmp_path / "expected.ppm", diff=tmp_path / "diff.ppm")
    assert (exact.matches, exact.compared, exact.differing, exact.largest_difference) == (False, 307200, 4, 40)
    assert exact.bounds == (20, 10, 581, 291)
    assert exact.text == ("4 of 307,200 compared pixels differ by more than 0 (largest difference 40), "
                          "within x 20 to 600, y 10 to 300")
    assert not exact

    loose = frame.compare(expected, tolerance=5)
    assert (loose.differing, loose.bounds, loose.largest_difference) == (1, (600, 300, 1, 1), 40)

    # The mask leaves the one pixel out, as a bool array and as a picture file.
    keep = np.ones((480, 640), bool)
    keep[300, 600] = False
    mask_file = tmp_path / "mask.ppm"
    write_ppm(mask_file, np.where(keep[..., None], 255, 0).astype(np.uint8).repeat(3, axis=2))
    for mask in (keep, mask_file, (keep * 255).astype(np.uint8)):
        masked = frame.compare(expected, tolerance=5, mask=mask)
        assert masked.matches and masked.compared == 307199 and masked.bounds is None
        assert masked.text == "all 307,199 compared pixels match (largest difference 5, tolerance 5)"

    # The same figures as tavrin-capture --expect --json, on the same bytes.
    frame.save_raw(tmp_path / "frame.raw")
    for tolerance, mask in [(0, None), (5, None), (5, mask_file)]:
        ours = frame.compare(expected, tolerance=tolerance, mask=mask).as_dict()
        ran = command("--from-raw", tmp_path / "frame.raw", "--expect", tmp_path / "expected.ppm",
                      "--tolerance", tolerance, *(["--mask", mask] if mask else []), "--json")
        assert ran.returncode == (0 if ours["matches"] else 3), ran.stderr
        theirs = json.loads(ran.stdout)
        assert ours == {key: theirs[key] for key in ours}

    assert frame.compare(frame).matches and frame.compare(picture).as_dict()["differing"] == 0
    assert loose.as_dict() == {"tolerance": 5, "matches": False, "compared": 307200, "differing": 1,
                               "largestDifference": 40, "bounds": {"x": 600, "y": 300, "width": 1, "height": 1}}

    # The diff picture: the differing pixels magenta, the rest dimmed to a
    # third, and the box drawn around them.
    diff = read_ppm(tmp_path / "diff.ppm").astype(int)
    for y, x in [(10, 20), (12, 22), (15, 30), (300, 600)]:
        assert tuple(diff[y, x]) == (255, 0, 255)
    assert tuple(diff[9, 19]) == (255, 255, 0) and tuple(diff[301, 601]) == (255, 255, 0)
    np.testing.assert_array_equal(diff[100:200, 100:200], picture[100:200, 100:200] // 3)


@pytest.mark.parametrize(
    "expected, mask, error, words",
    [
        (np.zeros((240, 320, 3), np.uint8), None, tavrin.CompareError,
         "the expected picture is 320 x 240, the captured one 640 x 480"),
        ("SELF", np.ones((10, 10), bool), tavrin.CompareError, "the mask is 10 x 10, the pictures 640 x 480"),
        ("/nonexistent/golden.png", None, tavrin.CompareError, "cannot be read"),
        (np.zeros((480, 640, 3), np.float32), None, TypeError, "uint8"),
        (np.zeros((480, 640), np.uint8), None, ValueError, "height x width x 3"),
        (42, None, TypeError, "a path, a Frame or a numpy array"),
    ],
)
def test_compare_refuses(captured, expected, mask, error, words):
    frame, _ = captured
    with pytest.raises(error, match=words):
        frame.compare(frame if isinstance(expected, str) and expected == "SELF" else expected, mask=mask)


def test_compare_never_writes_over_the_expected_picture_or_the_mask(captured, tmp_path, monkeypatch):
    frame, picture = captured
    expected = picture.copy()
    expected[0, 0] ^= 0xFF  # they differ: a difference picture would be drawn
    mask = np.full_like(picture, 255)
    mask[1, 1] = 0
    write_ppm(tmp_path / "expected.ppm", expected)
    write_ppm(tmp_path / "mask.ppm", mask)
    (tmp_path / "folder").mkdir()
    (tmp_path / "link-to-expected.ppm").symlink_to("expected.ppm")
    os.link(tmp_path / "mask.ppm", tmp_path / "hard-link-to-mask.ppm")
    kept = {name: (tmp_path / name).read_bytes() for name in ("expected.ppm", "mask.ppm")}
    monkeypatch.chdir(tmp_path)
    given = {"expected": tmp_path / "expected.ppm", "mask": str(tmp_path / "mask.ppm")}
    cases = [
        # diff, the pictures as given, which file it would have replaced
        ("expected.ppm", given, "expected picture"),
        (b"mask.ppm", given, "mask"),
        ("folder/../expected.ppm", given, "expected picture"),
        ("link-to-expected.ppm", given, "expected picture"),
        ("hard-link-to-mask.ppm", given, "mask"),
        # Only a picture given as a file is one to keep.
        ("mask.ppm", {"expected": expected, "mask": "mask.ppm"}, "mask"),
        ("link-to-expected.ppm", {"expected": "expected.ppm", "mask": mask}, "expected picture"),
    ]
    for diff, pictures, which in cases:
        with pytest.raises(tavrin.CompareError, match=f"names the same file as the {which} ") as e:
            frame.compare(pictures["expected"], mask=pictures["mask"], diff=diff)
        assert "which is never written" in str(e.value)
        assert {name: (tmp_path / name).read_bytes() for name in kept} == kept, diff
    # A name of its own gets the difference picture.
    assert not frame.compare(given["expected"], mask=given["mask"], diff="diff.ppm").matches
    assert read_ppm(tmp_path / "diff.ppm").shape == (480, 640, 3)
    # The command refuses the same.
    frame.save_raw(tmp_path / "frame.raw")
    ran = command("--from-raw", "frame.raw", "--expect", "expected.ppm", "--diff", "link-to-expected.ppm")
    assert ran.returncode == 2 and "name the same file" in ran.stderr


def test_compare_refuses_a_mask_that_leaves_out_every_pixel(captured, tmp_path):
    frame, picture = captured
    black_file = tmp_path / "black.ppm"
    write_ppm(black_file, np.zeros_like(picture))
    for mask in (np.zeros((480, 640), bool), np.full((480, 640), 127, np.uint8),
                 np.full((480, 640, 3), 127, np.uint8), black_file):
        with pytest.raises(tavrin.CompareError, match="everywhere, so no pixel would be compared"):
            frame.compare(picture, mask=mask)
    with pytest.raises(tavrin.CompareError, match=f"the mask {black_file} is black"):
        frame.compare(picture, mask=black_file)
    # One pixel at mid-grey is compared.
    one = np.full((480, 640), 127, np.uint8)
    one[5, 6] = 128
    alone = frame.compare(picture, mask=one)
    assert (alone.matches, alone.compared) == (True, 1)
    # The command refuses the same mask.
    frame.save_raw(tmp_path / "frame.raw")
    write_ppm(tmp_path / "expected.ppm", picture)
    ran = command("--from-raw", tmp_path / "frame.raw", "--expect", tmp_path / "expected.ppm", "--mask", black_file)
    assert ran.returncode == 2 and "so no pixel would be compared" in ran.stderr


def test_compare_refuses_a_file_that_is_no_picture(captured, tmp_path):
    frame, _ = captured
    (tmp_path / "text.png").write_text("not a picture")
    os.mkfifo(tmp_path / "fifo.png")
    with pytest.raises(tavrin.CompareError, match="is not a PNG, BMP, PPM, PGM, TIFF or JPEG picture"):
        frame.compare(tmp_path / "text.png")
    with pytest.raises(tavrin.CompareError, match="cannot be read"):  # refused, never waited on
        frame.compare(tmp_path / "fifo.png")


def test_compare_reads_bmps_of_either_row_order_and_refuses_other_formats(captured, tmp_path):
    """The reader is chosen by the file's first bytes, as tavrin-capture's:
    a top-down BMP (negative height) is read right, a TGA is refused."""
    frame, _ = captured
    h, w, _ = frame.rgb.shape
    rows = [frame.rgb[y, :, ::-1].tobytes() + b"\0" * ((-w * 3) % 4) for y in range(h)]
    data = b"".join(rows)
    for name, height, order in (("bottom-up.bmp", h, rows[::-1]), ("top-down.bmp", -h, rows)):
        header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
        header += struct.pack("<IiiHHIIiiII", 40, w, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        (tmp_path / name).write_bytes(header + b"".join(order))
        assert frame.compare(tmp_path / name).matches, name
    tga = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0) + bytes(w * h * 3)
    (tmp_path / "golden.tga").write_bytes(tga)
    with pytest.raises(tavrin.CompareError, match="is not a PNG, BMP, PPM, PGM, TIFF or JPEG picture"):
        frame.compare(tmp_path / "golden.tga")


# --- Saving ----------------------------------------------------------------


def test_save_as_the_command_saves(captured, tmp_path):
    frame, picture = captured
    for name in ("shot.png", "shot.bmp", "shot.ppm"):
        frame.save(tmp_path / name)
        assert frame.compare(tmp_path / name).matches
    frame.save(str(tmp_path / "indexed.png"), indexed=True)
    assert frame.compare(tmp_path / "indexed.png").matches
    frame.save_raw(tmp_path / "shot.raw")
    again = tavrin.load_raw(tmp_path / "shot.raw")
    assert again.raw == frame.raw and again.compare(frame).matches

    (tmp_path / "kept.png").write_bytes(b"old")
    os.mkfifo(tmp_path / "fifo.png")
    for name, words in [("shot.xyz", "xyz"), ("fifo.png", "fifo.png"), ("no-folder/shot.png", "no-folder")]:
        with pytest.raises(tavrin.SaveError, match=words) as e:
            frame.save(tmp_path / name)
        assert isinstance(e.value, OSError)


# --- Errors ----------------------------------------------------------------


def test_port_error_has_the_commands_words(tmp_path):
    missing = "/dev/tavrin-test-no-such-port"
    with pytest.raises(tavrin.PortError) as e:
        tavrin.capture(missing)
    assert e.value.port == missing and e.value.errno == errno.ENOENT
    assert str(e.value) == f"cannot use port {missing}: {e.value.reason}"
    assert isinstance(e.value, tavrin.Error)
    ran = command("--port", missing, "--output", tmp_path / "never.png")
    assert ran.returncode == 1
    assert f"tavrin-capture: {e.value}" in ran.stderr.splitlines()


def test_check_report_is_the_commands(start_target):
    missing = "/dev/tavrin-test-no-such-port"
    with pytest.raises(tavrin.PortError) as e:
        tavrin.check(missing)
    assert e.value.report == json.loads(command("--check", "--json", "--port", missing).stdout)
    assert e.value.report["checks"][0]["id"] == "port.open"

    target = start_target()
    report = tavrin.check(target.port)
    theirs = json.loads(command("--check", "--json", "--port", target.port).stdout)
    # The same document; its timings (and so a warning about a pause a busy
    # host made) differ from run to run.
    assert report.keys() == theirs.keys() and report["screen"].keys() == theirs["screen"].keys()
    assert [c["id"] for c in report["checks"]] == [c["id"] for c in theirs["checks"]]
    assert report["end"] == theirs["end"] == "complete" and report["verdict"] != "fault"
    assert report["screen"]["arrived"] == VGA_SCREEN and report["palette"]["arrived"] == VGA_PALETTE
    assert report["port"] == target.port


@pytest.mark.parametrize(
    "fault, end, received, words",
    [
        (["--stop-after", "1000"], "short", 1000,
         "Capture stopped: 1000 of 307200 screen bytes arrived in time; then the line was silent for 2 s."),
        (["--hang-up-after", "5000"], "hung-up", 5000, "Capture stopped: the port hung up after 5000 of 307200 screen bytes."),
        (["--extra", "10"], "too-long", VGA_SCREEN, "Capture stopped: more than the 307200 screen bytes due arrived (10 more were still coming)."),
    ],
)
def test_capture_error_says_how_it_ended(start_target, served, fault, end, received, words):
    path, data = served(VGA_BYTES)
    target = start_target("--replay", path, *fault)
    before = set_unusual_settings(target.port)
    with pytest.raises(tavrin.CaptureError) as e:
        tavrin.capture(target.port, silence=2)
    error = e.value
    assert str(error).startswith(words)
    assert (error.end, error.bytes_received, error.bytes_due) == (end, received, VGA_BYTES)
    partial = error.partial
    assert not partial.complete and partial.raw == data[:received]
    assert partial.indices is None and partial.palette is None
    # What arrived shows its index as a grey (no palette came); the rest is striped.
    rgb = partial.rgb.reshape(-1, 3)
    np.testing.assert_array_equal(rgb[:received], np.repeat(np.frombuffer(data[:received], np.uint8), 3).reshape(-1, 3))
    rest = {tuple(c) for c in np.unique(rgb[received:], axis=0)}
    assert rest <= {(255, 0, 255), (0, 0, 0)}
    if end != "hung-up":
        assert line_settings(target.port) == before


def test_retries_try_a_capture_that_failed_on_the_line_again_and_log_each(start_target, caplog):
    # The first exchange falls silent; the next is whole.
    target = start_target("--stop-after", "1000", "--fault-only", "1")
    with caplog.at_level("WARNING", logger="tavrin"):
        frame = tavrin.capture(target.port, silence=0.5, retries=2)
    assert frame.complete
    tries = [r.getMessage() for r in caplog.records if r.name == "tavrin"]
    assert len(tries) == 1 and tries[0].startswith("Capture stopped: 1000 of 307200 screen bytes")
    assert tries[0].endswith("Trying again (2 of 3).")
    # Every try fails: the last one's error, after each retry said.
    failing = start_target("--stop-after", "1000")
    caplog.clear()
    with tavrin.Port(failing.port) as port, caplog.at_level("WARNING", logger="tavrin"):
        with pytest.raises(tavrin.CaptureError) as e:
            port.capture(silence=0.5, retries=1)
        assert e.value.end == "short"
        assert len([r for r in caplog.records if r.name == "tavrin"]) == 1
        with pytest.raises(ValueError, match="retries must be from 0 to 100"):
            port.capture(retries=-1)
        with pytest.raises(TypeError, match="retries must be a whole number"):
            port.capture(retries=True)
    # Refused before the port is opened: the device does not matter.
    with pytest.raises(ValueError, match="retries must be from 0 to 100"):
        tavrin.capture("/dev/tavrin-no-such-port", retries=101)


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: tavrin.capture("/dev/null", profile="no-such-profile"), "no-such-profile"),
        (lambda: tavrin.capture("/dev/null", size="0x0"), 'size "0x0" is not allowed'),
        (lambda: tavrin.capture("/dev/null", format="rgb999"), 'format "rgb999" is not allowed'),
        (lambda: tavrin.capture("/dev/null", baud=12), 'baud "12" is not allowed'),
        (lambda: tavrin.Port("/dev/null", profile="/nonexistent/target.ini"), "/nonexistent/target.ini"),
        (lambda: tavrin.list_ports(profile="no-such-profile"), "no-such-profile"),
        # A number for a byte is the byte's value; none other is one.
        (lambda: tavrin.capture("/dev/null", screen_request=256), 'screen-request "256" is not allowed: a number '
                                                                  "is one byte's value, 0 to 255"),
        (lambda: tavrin.capture("/dev/null", palette_request=-1), 'palette-request "-1" is not allowed'),
        (lambda: tavrin.capture("/dev/null", sync=2 ** 70), 'sync "1180591620717411303424" is not allowed'),
        (lambda: tavrin.Port("/dev/null", screen_request=True), "True or False is no number here"),
        (lambda: tavrin.capture("/dev/null", palette_request=False), "True or False is no number here"),
    ],
)
def test_bad_profile_is_a_value_error(call, words):
    with pytest.raises(tavrin.ProfileError, match=words) as e:
        call()
    assert isinstance(e.value, ValueError) and isinstance(e.value, tavrin.Error)


@pytest.mark.parametrize(
    "keys, says",
    [
        ({"screen_request": 0x35}, {"screen-request": "35"}),
        ({"screen_request": 0, "palette_request": 255}, {"screen-request": "00", "palette-request": "FF"}),
        ({"sync": 0x2A}, {"sync": "2A"}),
        # Texts keep their meaning: hex bytes.
        ({"screen_request": "35", "palette_request": "0x36 37"}, {"screen-request": "35", "palette-request": "36 37"}),
        ({"screen_request": b"\x35", "sync": [0x2A, 0x52]}, {"screen-request": "35", "sync": "2A 52"}),
    ],
)
def test_a_number_for_a_request_is_the_bytes_value(start_target, keys, says):
    target = start_target()
    with tavrin.Port(target.port, **keys) as p:
        assert {key: p.profile[key] for key in says} == says


def test_a_request_given_as_a_number_is_the_byte_sent(start_target, served, source):
    path, data = served(LCD_BYTES)
    profile = source / "dist/profiles/lcd-320x240-rgb565.ini"
    # The target answers 0x35 only; 0x53 would meet silence.
    target = start_target("--profile", profile, "--screen-request", "35", "--replay", path)
    assert tavrin.capture(target.port, profile=profile, screen_request=0x35, silence=5).raw == data


def test_bad_arguments_are_refused():
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        tavrin.capture("/dev/null", colour="red")
    with pytest.raises(ValueError, match="timeout"):
        tavrin.capture("/dev/null", timeout=0)
    with pytest.raises(ValueError, match="not valid UTF-8"):
        tavrin.capture(b"/dev/tty\xff")


# --- Ctrl+C ----------------------------------------------------------------


@pytest.mark.parametrize("how", ["capture", "port"])
def test_ctrl_c_interrupts_and_gives_the_port_back(start_target, how):
    # The whole frame takes about 27 s at 115,200 baud.
    target = start_target("--baud", "115200")
    before = set_unusual_settings(target.port)
    # A test run in the background starts with SIGINT ignored.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(1.5, os.kill, (os.getpid(), signal.SIGINT))
    try:
        started = time.monotonic()
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            if how == "capture":
                tavrin.capture(target.port, baud=115200)
            else:
                with tavrin.Port(target.port, baud=115200) as p:
                    p.capture()
        took = time.monotonic() - started
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert took < 15
    if how == "port":
        assert not p.is_open
    assert line_settings(target.port) == before
    tavrin.Port(target.port, baud=115200).close()  # free again


def test_close_from_another_thread_stops_the_capture(start_target):
    target = start_target("--baud", "115200")
    before = set_unusual_settings(target.port)
    p = tavrin.Port(target.port, baud=115200)
    closer = threading.Timer(1.0, p.close)
    closer.start()
    try:
        with pytest.raises(tavrin.CaptureError) as e:
            p.capture()
    finally:
        closer.join()
    assert e.value.end == "interrupted" and e.value.bytes_received < VGA_BYTES
    assert not p.is_open
    assert line_settings(target.port) == before


def at_once(*calls):
    """Runs each call on a thread of its own, all let go together; gives
    what each returned or raised."""
    start = threading.Barrier(len(calls))
    outcomes = [None] * len(calls)

    def run(i, call):
        start.wait()
        try:
            outcomes[i] = call()
        except BaseException as e:  # noqa: B036 - every outcome is looked at
            outcomes[i] = e

    threads = [threading.Thread(target=run, args=(i, call)) for i, call in enumerate(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return outcomes


def test_closes_from_many_threads_at_once_are_harmless(start_target):
    target = start_target()
    before = set_unusual_settings(target.port)
    for round in range(200):
        p = tavrin.Port(target.port)
        outcomes = at_once(p.close, p.close, lambda: p.__exit__(None, None, None), p.close)
        assert outcomes == [None, None, False, None], f"round {round}: {outcomes}"
        assert not p.is_open
        p.close()
        del p
        assert line_settings(target.port) == before, f"round {round}"


def test_a_capture_racing_a_close_says_the_port_was_closed(start_target):
    # A frame takes about 27 s at 115,200 baud: every capture here ends by a close.
    target = start_target("--baud", "115200")
    before = set_unusual_settings(target.port)
    for round in range(100):
        p = tavrin.Port(target.port, baud=115200)
        capture, *closes = at_once(p.capture, p.close, lambda: p.__exit__(None, None, None))
        assert closes == [None, False], f"round {round}: {closes}"
        if isinstance(capture, tavrin.CaptureError):  # it ran, and was stopped
            assert capture.end == "interrupted", f"round {round}: {capture}"
            assert f"Port {target.port} was closed while the capture ran." in str(capture)
        else:  # it came after the close
            assert isinstance(capture, tavrin.PortError), f"round {round}: {capture!r}"
            assert (str(capture), capture.reason) == (f"port {target.port} is closed", "closed")
        assert not p.is_open
        with pytest.raises(tavrin.PortError, match="is closed"):
            p.capture()
        assert line_settings(target.port) == before, f"round {round}"


# --- Where the module finds its profiles -----------------------------------


def test_profiles_are_found_beside_the_module(tmp_path, source):
    """Imported from the build folder, from an installed prefix and from a
    folder with no profiles beside it, with no data folder that has any."""
    built = pathlib.Path(tavrin.__file__).resolve()
    shipped = sorted(p.stem for p in (source / "dist/profiles").glob("*.ini"))
    prefix = tmp_path / "prefix"
    (prefix / "lib/python3/dist-packages").mkdir(parents=True)
    shutil.copy(built, prefix / "lib/python3/dist-packages")
    shutil.copytree(source / "dist/profiles", prefix / "share/tavrin/profiles")
    (tmp_path / "alone").mkdir()
    shutil.copy(built, tmp_path / "alone")
    nowhere = tmp_path / "no-data"
    cases = [
        # the module's folder, where its profiles are
        (built.parent, built.parents[2] / "share/tavrin/profiles"),
        (prefix / "lib/python3/dist-packages", prefix / "share/tavrin/profiles"),
        (tmp_path / "alone", None),
    ]
    script = ("import json, tavrin\n"
              "try:\n"
              "    tavrin.capture('/dev/tavrin-test-no-such-port', profile='lcd-320x240-rgb565')\n"
              "except tavrin.Error as e:\n"
              "    error = type(e).__name__\n"
              "print(json.dumps({'file': tavrin.__file__, 'error': error,\n"
              "                  'found': {n: e['path'] for n, e in tavrin.profiles().items()}}))\n")
    for folder, profiles in cases:
        env = dict(os.environ, PYTHONPATH=str(folder), XDG_DATA_DIRS=str(nowhere), XDG_DATA_HOME=str(nowhere),
                   XDG_CONFIG_HOME=str(tmp_path / "config"))
        ran = subprocess.run([sys.executable, "-c", script], env=env, cwd=tmp_path, capture_output=True, text=True,
                             timeout=120)
        assert ran.returncode == 0, ran.stderr
        seen = json.loads(ran.stdout)
        assert pathlib.Path(seen["file"]).parent == folder
        # vga is the built-in target, found everywhere and read from no file.
        assert seen["found"].get("vga") == ""
        files = {name: path for name, path in seen["found"].items() if name != "vga"}
        if profiles is None:
            assert (files, seen["error"]) == ({}, "ProfileError")
        else:
            assert sorted(seen["found"]) == shipped and seen["error"] == "PortError"
            assert {pathlib.Path(path).resolve().parent for path in files.values()} == {profiles.resolve()}


# --- The port given back when the process ends -----------------------------

ENDING = r"""
import signal, sys, threading, time

how = sys.argv[2]
if how == "own-handler":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(5))
import tavrin

print("SIGTERM", signal.getsignal(signal.SIGTERM), "SIGHUP", signal.getsignal(signal.SIGHUP), file=sys.stderr)
if how == "function":
    print("capturing", flush=True)
    tavrin.capture(sys.argv[1], baud=115200)
else:
    port = tavrin.Port(sys.argv[1], baud=115200)
    if how in ("thread", "thread-signalled", "exit", "exit-looping"):
        started = threading.Event()

        def capture():
            started.set()
            while True:
                try:
                    port.capture()
                except tavrin.Error:
                    if how != "exit-looping":
                        raise

        threading.Thread(target=capture, daemon=True).start()
        started.wait()
        if how == "thread-signalled":
            # The kernel may give a signal sent to the process to any of its
            # threads: here it is, every time, this one of the program's own.
            def signalled():
                number = int(sys.stdin.readline())
                signal.pthread_kill(threading.get_ident(), number)
                time.sleep(600)

            threading.Thread(target=signalled, daemon=True).start()
        print("capturing", flush=True)
        if how.startswith("exit"):
            sys.stdin.readline()
            sys.exit(3)
        time.sleep(600)
    else:
        print("capturing", flush=True)
        port.capture()
print("the capture ended", flush=True)
"""


@pytest.mark.parametrize(
    "where, handled",
    [("main", True), ("thread", False)],
)
def test_sigterm_gives_the_port_back_only_where_python_can_handle_it(where, handled):
    # Imported on the main thread, SIGTERM and SIGHUP get the module's own
    # handler; imported on another thread, none (only the main thread may
    # set one), and the import works all the same.
    program = (
        "import signal, threading\n"
        "def load():\n"
        "    import tavrin\n"
        f"if {where!r} == 'thread':\n"
        "    t = threading.Thread(target=load); t.start(); t.join()\n"
        "else:\n"
        "    load()\n"
        "import sys\n"
        "print('tavrin' in sys.modules, signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL,\n"
        "      signal.getsignal(signal.SIGHUP) is not signal.SIG_DFL)\n"
    )
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", str(handled), str(handled)]


@pytest.fixture
def lock_folder(tmp_path):
    """A folder that a child process sees as /run/lock (a mount namespace
    of its own), so that its lock file can be looked at from here."""
    folder = tmp_path / "lock"
    folder.mkdir()
    folder.chmod(0o1777)
    tried = subprocess.run(["unshare", "-m", "sh", "-c", 'mount --bind "$0" /run/lock', str(folder)],
                           capture_output=True, text=True)
    if tried.returncode != 0:
        pytest.skip(f"no mount namespace with a lock folder of its own here (needs root): {tried.stderr.strip()}")
    return folder


@pytest.mark.parametrize(
    "how, signals, status",
    [
        # how the child captures (see ENDING), the signals sent, its exit status
        ("main", [signal.SIGTERM], 128 + signal.SIGTERM),
        ("main", [signal.SIGHUP], 128 + signal.SIGHUP),
        ("function", [signal.SIGTERM], 128 + signal.SIGTERM),
        ("thread", [signal.SIGHUP], 128 + signal.SIGHUP),
        # The signal taken by a thread of the program's other than the main
        # one, which sleeps meanwhile: it still ends the process.
        ("thread-signalled", [signal.SIGTERM], 128 + signal.SIGTERM),
        # No signal: the interpreter exits while a daemon thread captures,
        # or keeps trying to.
        ("exit", [], 3),
        ("exit-looping", [], 3),
        # A handler of the program's own is left alone: it exits with 5.
        ("own-handler", [signal.SIGTERM], 5),
        # nohup: SIGHUP stays ignored; SIGTERM ends it.
        ("nohup", [signal.SIGHUP, signal.SIGTERM], 128 + signal.SIGTERM),
    ],
)
def test_an_ending_process_gives_the_port_back(start_target, lock_folder, tmp_path, how, signals, status):
    target = start_target("--baud", "115200")  # a frame takes about 27 s
    before = set_unusual_settings(target.port)
    lock = lock_folder / ("LCK.." + target.port.removeprefix("/dev/").replace("/", "_"))
    script = tmp_path / "ending.py"
    script.write_text(ENDING)
    ignore = "--ignore-signal=HUP" if how == "nohup" else "--default-signal=HUP"
    child = subprocess.Popen(
        ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /run/lock && exec "$@"', str(lock_folder),
         "env", "--default-signal=TERM", ignore, sys.executable, str(script), target.port, how],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = child.stdout.readline()
        assert line == "capturing\n", f"{line!r}: {child.stderr.read() if child.poll() is not None else ''}"
        # Killed while it captures (on a slow machine perhaps just before):
        # the port is open with the capture's settings and locked.
        deadline = time.monotonic() + 60
        while not lock.exists() and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        assert lock.read_text().strip() == str(child.pid)
        assert line_settings(target.port)[4] == termios.B115200
        for number in signals:
            if how == "thread-signalled":
                child.stdin.write(f"{int(number)}\n")
                child.stdin.flush()
            else:
                child.send_signal(number)
        if how.startswith("exit"):
            child.stdin.write("exit\n")
            child.stdin.flush()
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == status, err
    assert "the capture ended" not in out
    assert line_settings(target.port) == before, err
    assert not lock.exists(), err
    assert os.listdir(lock_folder) == []


# --- Ports -----------------------------------------------------------------


def fake_usb_port(root, tty, ids, driver="ftdi_sio"):
    """The sysfs and /dev entries of one USB serial adapter, laid out as the
    kernel lays out a usb-serial one, with relative links as sysfs has."""
    sys = root / "sys"

    def link(at, to):
        (sys / at).parent.mkdir(parents=True, exist_ok=True)
        (sys / at).symlink_to(os.path.relpath(sys / to, (sys / at).parent))

    usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2"
    (sys / usb).mkdir(parents=True)
    for name, value in ids.items():
        (sys / usb / name).write_text(value + "\n")
    interface = f"{usb}/1-2:1.0"
    (sys / interface).mkdir()
    (sys / interface / "bInterfaceNumber").write_text("00\n")
    link(f"{interface}/driver", f"bus/usb/drivers/{driver}")
    port = f"{interface}/{tty}"
    link(f"{port}/driver", f"bus/usb-serial/drivers/{driver}")
    tty_dir = f"{port}/tty/{tty}"
    (sys / tty_dir).mkdir(parents=True)
    link(f"class/tty/{tty}", tty_dir)
    link(f"{tty_dir}/device", port)
    (root / "dev/serial/by-id").mkdir(parents=True)
    (root / "dev" / tty).touch()
    (root / "dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0").symlink_to(f"../../{tty}")


def test_list_ports_records(tmp_path):
    fake_usb_port(tmp_path, "ttyUSB0", {"idVendor": "0403", "idProduct": "6001", "bcdDevice": "0600",
                                        "manufacturer": "Maker", "product": "FT232R USB UART", "serial": "A1B2"})
    ports = tavrin.list_ports(_sys=str(tmp_path / "sys"), _dev=str(tmp_path / "dev"))
    assert len(ports) == 1, [str(p) for p in ports]
    p = ports[0]
    assert p.device.endswith("/ttyUSB0") and p.by_id.endswith("/usb-Maker_Adapter_A1B2-if00-port0")
    assert (p.usb, p.vendor_id, p.product_id, p.driver) == (True, 0x0403, 0x6001, "ftdi_sio")
    assert p.chip == "FT232R" and p.max_baud == 3000000
    assert (p.baud, p.rate, p.can_run) == (3000000, "ok", True)
    slow = tavrin.list_ports(baud=12000000, _sys=str(tmp_path / "sys"), _dev=str(tmp_path / "dev"))[0]
    assert (slow.rate, slow.can_run) == ("too-slow", False) and "cannot run at 12,000,000 baud" in slow.problem
    assert isinstance(tavrin.list_ports(), list)
