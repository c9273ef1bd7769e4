"""PyTorch's time for one inference of each of the five networks, one thread, on the shapes
bench_nn uses; prints each and, given bench_nn's JSON output, the ratio ours / PyTorch.
"eager" is the plain module; "best" the fastest of eager, channels-last memory format and
TorchScript's optimize_for_inference (which moves convolutions to oneDNN).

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


def best_us(cls, shape, eager):
    """The fastest of the eager time and the two faster forms PyTorch offers for inference."""
    best = eager
    x = torch.rand(shape) * 2 - 1
    try:
        m = cls().eval().to(memory_format=torch.channels_last)
        best = min(best, median_us(m, x.contiguous(memory_format=torch.channels_last)))
    except RuntimeError:
        pass
    try:
        m = torch.jit.optimize_for_inference(torch.jit.script(cls().eval()))
        best = min(best, median_us(m, x))
    except (RuntimeError, torch.jit.Error):
        pass
    return best


def main():
    torch.set_num_threads(1)
    torch.manual_seed(0)
    ours = {}
    if len(sys.argv) > 1:
        with open(sys.argv[1]) as f:
            for b in json.load(f)["benchmarks"]:
                ours[b["name"]] = b["real_time"] * {"us": 1, "ms": 1e3, "ns": 1e-3}[b["time_unit"]]
    print("%-24s %10s %10s %10s %8s %8s" % ("network", "eager us", "best us", "ours us", "/eager", "/best"))
    for name, cls, shape in CASES:
        eager = median_us(cls().eval(), torch.rand(shape) * 2 - 1)
        best = best_us(cls, shape, eager)
        mine = ours.get(name)
        if mine is None:
            print("%-24s %10.1f %10.1f" % (name, eager, best))
        else:
            print("%-24s %10.1f %10.1f %10.1f %8.2f %8.2f" % (name, eager, best, mine, mine / eager, mine / best))


if __name__ == "__main__":
    main()
