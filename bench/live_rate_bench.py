#!/usr/bin/env python3
"""Live frames against the line's own rate.

For a streaming 160x120 gray8 target and a JPEG target (the simulated
target, paced at the profile's 921,600 baud on a pseudo-terminal), takes a
run of frames live, into `tavrin-capture --stream` and into the Python
module's `Port.frames()`, and compares the frame rate they arrived at with
the rate the line allows for frames of their length (the sync marker
included, 10 bits a byte at 8N1). A frame lost between two that arrive
whole shows as a gap of two frame times; the largest gap is printed as
frame times.

  bench/live_rate_bench.py --build build [--frames 40]

Whole processes are timed too, from start to the stream's file written.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TARGETS = {
    "gray8 160x120": "camera-160x120-gray",
    "jpeg": "camera-jpeg",
}
SYNC_BYTES = 5          # *RDY* and *JPG*
LINE_BYTES_PER_S = 921600 / 10


def start_target(build, profile):
    target = subprocess.Popen([os.path.join(build, "tavrin-target"), "--profile", profile, "--paced"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = target.stdout.readline().strip()
    if not line.startswith("/dev/"):
        target.kill()
        sys.exit(f"the simulated target gave no port: {line!r} {target.stderr.read()}")
    return target, line


def stop_target(target):
    target.terminate()
    try:
        target.wait(timeout=10)
    except subprocess.TimeoutExpired:
        target.kill()


def judge(name, sink, arrivals, sizes, whole_s):
    """arrivals: seconds of each frame's arrival; sizes: each frame's bytes on the wire (without the marker)."""
    n = len(arrivals)
    span = arrivals[-1] - arrivals[0]
    rate = (n - 1) / span if span > 0 else 0.0
    line_rate = LINE_BYTES_PER_S / (statistics.mean(sizes) + SYNC_BYTES)
    period = 1 / line_rate
    gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
    largest = max(gaps) / period if gaps else 0.0
    share = 100 * rate / line_rate
    print(f"| {name} | {sink} | {n} | {rate:.3f} | {line_rate:.3f} | {share:.1f}% | {largest:.2f} | {whole_s:.2f} s |")
    return share >= 97.0 and largest < 1.5


def ffprobe_packets(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time,size", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    packets = json.loads(out)["packets"]
    return [float(p["pts_time"]) for p in packets], [int(p["size"]) for p in packets]


def run_stream(build, name, profile, frames, folder):
    target, port = start_target(build, profile)
    try:
        path = os.path.join(folder, profile + ".mkv")
        command = [os.path.join(build, "tavrin-capture"), "--profile", profile, "--port", port,
                   "--count", str(frames), "--stream", path, "--quiet"]
        if profile == "camera-jpeg":
            command.append("--stream-jpeg")   # the packets' sizes are then the JPEGs'
        began = time.monotonic()
        subprocess.run(command, check=True)
        whole = time.monotonic() - began
    finally:
        stop_target(target)
    arrivals, sizes = ffprobe_packets(path)
    if profile != "camera-jpeg":
        sizes = [160 * 120] * len(arrivals)
    return judge(name, "--stream", arrivals, sizes, whole), sizes


def run_frames(build, name, profile, frames, sizes):
    target, port = start_target(build, profile)
    script = (
        "import json, sys, time, tavrin\n"
        "arrivals = []\n"
        "with tavrin.Port(sys.argv[1], profile=sys.argv[2]) as p:\n"
        "    for f in p.frames(count=int(sys.argv[3])):\n"
        "        arrivals.append(f.elapsed)\n"
        "print(json.dumps(arrivals))\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python", "module") + os.pathsep + os.environ.get("PYTHONPATH", ""))
    try:
        began = time.monotonic()
        run = subprocess.run([sys.executable, "-c", script, port, profile, str(frames)], env=env,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"frames() failed: {run.stderr}")
        out = run.stdout
        whole = time.monotonic() - began
    finally:
        stop_target(target)
    arrivals = json.loads(out.strip().splitlines()[-1])
    return judge(name, "frames()", arrivals, sizes, whole)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--frames", type=int, default=40)
    args = parser.parse_args()
    print("| Target | Into | Frames | Frames/s | Line allows | Share | Largest gap (frame times) | Whole run |")
    print("|---|---|---|---|---|---|---|---|")
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        for name, profile in TARGETS.items():
            good, sizes = run_stream(args.build, name, profile, args.frames, folder)
            ok &= good
            ok &= run_frames(args.build, name, profile, args.frames, sizes)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
