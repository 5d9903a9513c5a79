#!/usr/bin/env python3
"""For each recording of clicks through the doubler, prints the onsets heard
per click, both channels counted: the dry click and each double, once in the
channel it is panned to (2 voices: 4, 4 voices: 8, with the doubles hard left
and right and no detune). An onset is a 0.25 ms window above a tenth of the
loudest after one below; a click's onsets come within 100 ms of each other."""
import struct
import subprocess
import sys


def channel(path, number):
    raw = subprocess.run(["sox", path, "-t", "f32", "-", "remix", str(number)],
                         capture_output=True, check=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


def onsets(samples, rate=48000):
    width = int(rate * 0.00025)
    envelope = [max(abs(v) for v in samples[i:i + width]) for i in range(0, len(samples) - width, width)]
    threshold = max(envelope) / 10
    loud = [e > threshold for e in envelope]
    return [i * width / rate for i in range(len(loud)) if loud[i] and (i == 0 or not loud[i - 1])]


def per_click(path):
    left, right = onsets(channel(path, 1)), onsets(channel(path, 2))
    times = sorted(left + right)
    # Only whole clicks: drop a group cut by the recording's start or end.
    groups, current = [], [times[0]]
    for t in times[1:]:
        if t - current[-1] > 0.1:
            groups.append(current)
            current = []
        current.append(t)
    groups.append(current)
    whole = groups[1:-1]
    if not whole:
        sys.exit(f"{path}: no whole click")
    return sum(len(g) for g in whole) / len(whole)


print(" ".join(f"{per_click(p):.2f}" for p in sys.argv[1:]))
