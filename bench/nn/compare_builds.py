"""Two builds of bench_nn side by side: interleaved rounds (A B, then B A) on one pinned core,
each benchmark's median time per build and the median of the per-round ratios B / A. Absolute
times on a shared machine drift from minute to minute; the ratio within a round holds.

    /usr/bin/python3 bench/nn/compare_builds.py OLD/bench_nn NEW/bench_nn [--rounds 5] [--core 2]
"""

import argparse
import json
import statistics
import subprocess

UNITS = {"us": 1.0, "ms": 1e3, "ns": 1e-3, "s": 1e6}


def run(exe, core, min_time, pattern):
    out = subprocess.run(["taskset", "-c", str(core), exe, "--benchmark_format=json",
                          "--benchmark_min_time=%g" % min_time, "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["real_time"] * UNITS[b["time_unit"]] for b in json.loads(out)["benchmarks"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--core", type=int, default=2)
    ap.add_argument("--min-time", type=float, default=0.5, help="seconds per benchmark and run")
    ap.add_argument("--filter", default=".")
    a = ap.parse_args()
    times = {a.a: [], a.b: []}
    for r in range(a.rounds):
        for exe in (a.a, a.b) if r % 2 == 0 else (a.b, a.a):
            times[exe].append(run(exe, a.core, a.min_time, a.filter))
    print("%-24s %10s %10s %8s" % ("benchmark", "A us", "B us", "B/A"))
    for name in times[a.a][0]:
        ta = [t[name] for t in times[a.a]]
        tb = [t[name] for t in times[a.b]]
        ratio = statistics.median(y / x for x, y in zip(ta, tb))
        print("%-24s %10.1f %10.1f %8.2f" % (name, statistics.median(ta), statistics.median(tb), ratio))


if __name__ == "__main__":
    main()
