"""PyTorch's time for one inference of each of the five networks, one thread, on the shapes
bench_nn uses; prints each and, given bench_nn's JSON output, the ratio ours / PyTorch.

    bench_nn --benchmark_format=json > ours.json
    /usr/bin/python3 bench/nn/bench_nn_torch.py ours.json
"""

import json
import os
import sys
import time

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training"))
import nets  # noqa: E402

CASES = [
    ("BM_PStage_3x125x140", nets.PNet, (1, 3, 140, 125)),
    ("BM_RStage_3x24x24", nets.RNet, (1, 3, 24, 24)),
    ("BM_OStage_3x48x48", nets.ONet, (1, 3, 48, 48)),
    ("BM_IrisBox_3x256x192", nets.RFB, (1, 3, 192, 256)),
    ("BM_IrisSeg_1x121x121", nets.IrisSeg, (1, 1, 121, 121)),
]


def median_us(model, x, seconds=1.0):
    with torch.no_grad():
        for _ in range(10):
            model(x)
        times = []
        end = time.perf_counter() + seconds
        while time.perf_counter() < end or len(times) < 20:
            t0 = time.perf_counter()
            model(x)
            times.append(time.perf_counter() - t0)
    times.sort()
    return times[len(times) // 2] * 1e6


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    ours = {}
    if len(sys.argv) > 1:
        with open(sys.argv[1]) as f:
            for b in json.load(f)["benchmarks"]:
                ours[b["name"]] = b["real_time"] * {"us": 1, "ms": 1e3, "ns": 1e-3}[b["time_unit"]]
    print("%-24s %12s %12s %8s" % ("network", "torch us", "ours us", "ratio"))
    for name, cls, shape in CASES:
        model = cls().eval()
        t = median_us(model, torch.rand(shape) * 2 - 1)
        mine = ours.get(name)
        if mine is None:
            print("%-24s %12.1f" % (name, t))
        else:
            print("%-24s %12.1f %12.1f %8.2f" % (name, t, mine, mine / t))


if __name__ == "__main__":
    main()
