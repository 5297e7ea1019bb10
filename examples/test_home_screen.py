"""An example test bench: capture the board's screen and compare it with
the known-good picture, leaving out the clock (black in the mask)."""

import pathlib

import tavrin

PICTURES = pathlib.Path(__file__).resolve().parent / "pictures"
PROFILE = pathlib.Path(__file__).resolve().parent / "board.ini"


def test_home_screen_matches(board, tmp_path):
    frame = tavrin.capture(board, profile=PROFILE)

    result = frame.compare(PICTURES / "home.png", mask=PICTURES / "home-mask.png", diff=tmp_path / "diff.png")

    # On a failure the message says how many pixels differ and where; the
    # difference picture is in tmp_path/diff.png.
    assert result.matches, result.text


def test_without_the_mask_the_clock_differs(board):
    frame = tavrin.capture(board, profile=PROFILE)

    result = frame.compare(PICTURES / "home.png")

    assert not result.matches
    x, y, width, height = result.bounds
    assert 250 <= x and x + width <= 314 and 4 <= y and y + height <= 20  # inside the clock
