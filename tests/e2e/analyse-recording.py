#!/usr/bin/env python3
"""Prints the level (dBFS RMS) and the fundamental frequency (Hz) of the loudest
part of a 16-bit WAV recording, as "LEVEL FREQUENCY"; FREQUENCY is 0 for silence."""
import math
import struct
import sys
import wave


def main(path):
    with wave.open(path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        frames = w.readframes(w.getnframes())
    if width != 2:
        sys.exit("expected 16-bit samples")
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    mono = [values[i] / 32768.0 for i in range(0, len(values), channels)]  # first channel

    # The loudest window of 50 ms carries the note.
    window = rate // 20
    best_start, best_energy = 0, 0.0
    for start in range(0, max(1, len(mono) - window), window // 2):
        energy = sum(x * x for x in mono[start:start + window])
        if energy > best_energy:
            best_start, best_energy = start, energy
    rms = math.sqrt(best_energy / window) if best_energy > 0 else 0.0
    level = 20 * math.log10(rms) if rms > 0 else -200.0
    if rms < 1e-4:
        print("%.1f 0" % level)
        return

    # Fundamental: the first strong peak of the normalised autocorrelation.
    segment = mono[best_start:best_start + 2048]
    n = len(segment)
    zero = sum(x * x for x in segment)
    min_lag, max_lag = rate // 2000, min(rate // 40, n // 2)
    corr = [0.0] * (max_lag + 2)
    for lag in range(min_lag, max_lag + 2):
        corr[lag] = sum(segment[i] * segment[i + lag] for i in range(n - lag)) / zero
    top = max(corr[min_lag:max_lag + 1])
    lag = None
    for k in range(min_lag + 1, max_lag + 1):
        if corr[k] >= 0.8 * top and corr[k] >= corr[k - 1] and corr[k] >= corr[k + 1]:
            lag = k
            break
    if lag is None:
        print("%.1f 0" % level)
        return
    # Parabolic refinement of the peak.
    a, b, c = corr[lag - 1], corr[lag], corr[lag + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    print("%.1f %.2f" % (level, rate / (lag + shift)))


if __name__ == "__main__":
    main(sys.argv[1])
