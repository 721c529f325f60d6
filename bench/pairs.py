#!/usr/bin/env python3
"""Times two commands in turn, A B A B ..., and prints the median of the pair ratios.

usage: bench/pairs.py [--pairs N] [--warmup N] [--prepare CMD] A B

Each pair runs A then B (or B then A, in every other pair, so that neither always
runs second), each started with posix_spawn and timed from its start to its end, with
the prepare command (a shell command, untimed) before each run. Prints one line:

  median-ratio q1 q3 min max median-A-ms median-B-ms pairs

where the ratios are A/B of each pair and q1 and q3 their quartiles. Runs of two
commands one block after the other drift apart on a shared machine; runs in turn
meet the same load.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv, prepare):
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        pid = os.posix_spawnp(
            argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)]
        )
        _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"pairs.py: {' '.join(argv)} failed")
    return elapsed


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=41)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--prepare", default="")
    parser.add_argument("a")
    parser.add_argument("b")
    args = parser.parse_args()
    a = shlex.split(args.a)
    b = shlex.split(args.b)
    for _ in range(args.warmup):
        run_once(a, args.prepare)
        run_once(b, args.prepare)
    ratios, times_a, times_b = [], [], []
    for i in range(args.pairs):
        if i % 2 == 0:
            ta = run_once(a, args.prepare)
            tb = run_once(b, args.prepare)
        else:
            tb = run_once(b, args.prepare)
            ta = run_once(a, args.prepare)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
    q1, q3 = quartiles(ratios)
    print(
        f"{statistics.median(ratios):.3f} {q1:.3f} {q3:.3f} {min(ratios):.3f} {max(ratios):.3f} "
        f"{statistics.median(times_a) * 1000:.2f} {statistics.median(times_b) * 1000:.2f} "
        f"{args.pairs}"
    )


if __name__ == "__main__":
    main()
