#!/usr/bin/python3
"""Runs the program's acceptance check and reads its files back on its own.

Usage: acceptance_check_test.py <quen-zarvo executable> <scratch directory>

Checks, without any code of the program: the exit code; report.json is
compact JSON with exactly the expected keys in byte order, no final line
break, and the same text plus a line break went to standard output;
preview.f32le is exactly 1,536,000 bytes of finite little-endian floats
whose largest magnitude is the report's peak (the 32-bit value widened, so
equal as a double); and in each bar of the opening chart that the four
seconds reach, the chord's tones carry most of the spectrum's energy. The
spectrum is read with a Goertzel filter at every equal-tempered pitch from
E1 to C7 over a 12 kHz mix-down, enough to tell the pitch classes apart.
Exits 1 with the reasons on failure.
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys
import time

RATE = 48000
FRAMES = 192000
BPM = 82.0
BEATS_PER_BAR = 4
# The opening chart "Cmaj7 | Am7 | Dm7 G7 | Cmaj7": pitch classes per bar.
BARS = [("Cmaj7", {0, 4, 7, 11}), ("Am7", {9, 0, 4, 7})]
DECIMATE = 4
# Chord tones must carry at least this share of the pitch-class energy, and
# the strongest pitch class must be one of them.
MIN_CHORD_SHARE = 0.6
NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def goertzel_power(samples, rate, freq):
    w = 2.0 * math.pi * freq / rate
    c = 2.0 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s0 = x + c * s1 - s2
        s2 = s1
        s1 = s0
    return s1 * s1 + s2 * s2 - c * s1 * s2


def pitch_class_energy(mono, rate):
    # A Hann window keeps one pitch's leakage out of its neighbours.
    n = len(mono)
    windowed = [x * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))) for i, x in enumerate(mono)]
    energy = [0.0] * 12
    for midi in range(28, 97):
        freq = 440.0 * 2.0 ** ((midi - 69) / 12.0)
        energy[midi % 12] += goertzel_power(windowed, rate, freq)
    return energy


def main():
    exe, scratch = sys.argv[1], sys.argv[2]
    out_dir = os.path.join(scratch, "nested", "acceptance")
    shutil.rmtree(scratch, ignore_errors=True)
    problems = []

    started = time.monotonic()
    run = subprocess.run([exe, "--acceptance-smoke", "--output-dir", out_dir], capture_output=True,
                         env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY=""))
    wall = time.monotonic() - started
    print(f"acceptance check: exit {run.returncode}, {wall:.3f} s wall time")
    if run.returncode != 0:
        print(run.stderr.decode(errors="replace"))
        return 1

    with open(os.path.join(out_dir, "report.json"), "rb") as f:
        report_text = f.read()
    if run.stdout != report_text + b"\n":
        problems.append("standard output is not the report and one line break")
    if report_text.endswith(b"\n"):
        problems.append("report.json ends with a line break")
    report = json.loads(report_text)
    expected_keys = ["channels", "frames", "notes", "peak", "product", "sampleRate", "schema", "version"]
    if list(report.keys()) != expected_keys:
        problems.append(f"report keys {list(report.keys())}")
    if json.dumps(report, separators=(",", ":")).encode() != report_text:
        # json.dumps writes floats in Python's shortest form, which is the
        # shortest round-trip form of the double; both must agree.
        problems.append("report.json is not compact JSON in its shortest number forms")
    for key, value in [("channels", 2), ("frames", FRAMES), ("product", "quen-zarvo"), ("sampleRate", RATE),
                       ("schema", "quen-zarvo.acceptance-smoke.v1"), ("version", "0.1.0")]:
        if report.get(key) != value:
            problems.append(f"{key} is {report.get(key)!r}, expected {value!r}")
    if not isinstance(report.get("notes"), int) or report["notes"] <= 0:
        problems.append(f"notes is {report.get('notes')!r}")

    with open(os.path.join(out_dir, "preview.f32le"), "rb") as f:
        raw = f.read()
    if len(raw) != FRAMES * 2 * 4:
        problems.append(f"preview is {len(raw)} bytes, expected {FRAMES * 8}")
        print("\n".join(problems))
        return 1
    samples = struct.unpack(f"<{FRAMES * 2}f", raw)
    if not all(math.isfinite(x) for x in samples):
        problems.append("preview holds a sample that is not finite")
    peak = max(abs(x) for x in samples)
    if peak != report["peak"]:
        problems.append(f"peak of the preview {peak!r}, report says {report['peak']!r}")
    if peak > 1.0:
        problems.append(f"peak {peak} above full scale")

    # Mono, averaged down to 12 kHz.
    mono = [
        sum(samples[2 * i + c] for i in range(j, j + DECIMATE) for c in (0, 1)) / (2 * DECIMATE)
        for j in range(0, FRAMES, DECIMATE)
    ]
    rate = RATE // DECIMATE
    bar_frames = int(round(rate * 60.0 / BPM * BEATS_PER_BAR))
    for index, (name, tones) in enumerate(BARS):
        start = index * bar_frames
        # The first 50 ms of a bar may still ring with the bar before.
        segment = mono[start + rate // 20:min(start + bar_frames, len(mono))]
        if len(segment) < rate // 2:
            continue
        energy = pitch_class_energy(segment, rate)
        total = sum(energy)
        share = sum(energy[p] for p in tones) / total if total > 0 else 0.0
        strongest = max(range(12), key=lambda p: energy[p])
        profile = " ".join(f"{NAMES[p]}:{energy[p] / total:.2f}" for p in range(12)) if total > 0 else "silent"
        print(f"bar {index + 1} ({name}): chord-tone share {share:.3f}, strongest {NAMES[strongest]}; {profile}")
        if share < MIN_CHORD_SHARE or strongest not in tones:
            problems.append(f"bar {index + 1} ({name}): chord tones do not dominate the spectrum")

    if problems:
        print("\n".join(problems))
        return 1
    print(f"preview and report agree: {report['notes']} notes, peak {report['peak']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
