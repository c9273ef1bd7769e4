"""Averages the weights of checkpoints of one network that went on from the same weights (runs
that differ in their data or targets, not in where they started), into a further checkpoint.

  average_checkpoints.py --checkpoints DIR --out NAME IN...   DIR/NAME.pt from DIR/IN.pt, ...

Runs that each moved a little from one starting point stay in its basin, and their mean keeps
what they share while the errors that each picked up from its own batches partly cancel.
"""

import argparse
import os
import sys

import torch

import common


def average(states):
    """The element-wise mean of state dicts with the same keys and shapes."""
    keys = list(states[0])
    for s in states[1:]:
        if list(s) != keys or any(s[k].shape != states[0][k].shape for k in keys):
            raise ValueError("checkpoints of different networks")
    return {k: sum(s[k].double() for s in states).div(len(states)).to(states[0][k].dtype) for k in keys}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoints", default=common.CHECKPOINTS)
    ap.add_argument("--out", required=True, help="the name of the averaged checkpoint")
    ap.add_argument("inputs", nargs="+", help="the names of the checkpoints to average")
    a = ap.parse_args()
    states = [torch.load(os.path.join(a.checkpoints, n + ".pt"), map_location="cpu")["model"] for n in a.inputs]
    path = os.path.join(a.checkpoints, a.out + ".pt")
    torch.save({"model": average(states), "step": 0, "averaged": a.inputs}, path)
    print("averaged", ", ".join(a.inputs), "into", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
