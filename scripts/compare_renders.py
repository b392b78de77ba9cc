#!/usr/bin/python3
"""Compares two renders of one file, sample by sample.

usage: /usr/bin/python3 scripts/compare_renders.py A.wav B.wav BOUND

Both must have the same rate, channels and length, and no sample may differ by more than BOUND
(a fraction of full scale). Prints one line with the largest difference and the renders' peak;
exits 1 when they differ by more, or when the renders are silent (a comparison of nothing).
"""
import os, sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_check import read_wav  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    (a, rate_a), (b, rate_b) = read_wav(sys.argv[1]), read_wav(sys.argv[2])
    bound = float(sys.argv[3])
    name = f"{os.path.basename(sys.argv[1])} and {os.path.basename(sys.argv[2])}"
    if rate_a != rate_b or a.shape != b.shape:
        sys.exit(f"compare_renders: {name} differ in shape: {a.shape} at {rate_a} Hz, {b.shape} at {rate_b} Hz")
    peak = float(numpy.max(numpy.abs(a)))
    difference = float(numpy.max(numpy.abs(a - b)))
    if not numpy.all(numpy.isfinite(a)) or not numpy.all(numpy.isfinite(b)):
        sys.exit(f"compare_renders: {name}: a sample is not finite")
    if peak < 1e-3:
        sys.exit(f"compare_renders: {name} are silent (peak {peak:.3g})")
    line = f"{name}: largest difference {difference:.3g} of full scale (bound {bound:g}), peak {peak:.3f}, " \
           f"{a.shape[1]} frames x {a.shape[0]} channels"
    if difference > bound:
        sys.exit("compare_renders: " + line)
    print(line)


if __name__ == "__main__":
    main()
