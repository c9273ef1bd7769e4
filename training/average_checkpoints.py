"""Averages the weights of checkpoints of one network that went on from the same weights (runs
that differ in their data or targets, not in where they started), into a further checkpoint.

  average_checkpoints.py --checkpoints DIR --out NAME IN...   DIR/NAME.pt from DIR/IN.pt, ...
  average_checkpoints.py --checkpoints DIR --out NAME --network NET --exported FOLDER...
                                              DIR/NAME.pt from the network NET as exported into
                                              each FOLDER (e.g. models/ and a candidate's folder)

Runs that each moved a little from one starting point stay in its basin, and their mean keeps
what they share while the errors that each picked up from its own batches partly cancel.
Exported networks are read back by blob_loader, with their batch norms folded into the
convolutions, so that their mean is the mean of the weights the runtime uses; a run and the
weights it started from (the installed ones) are averaged so, as a checkpoint of a fine-tuning
run still has batch norms of its own.
"""

import argparse
import os
import sys

import torch

import blob_loader
import common


def average(states):
    """The element-wise mean of state dicts with the same keys and shapes."""
    keys = list(states[0])
    for s in states[1:]:
        if list(s) != keys or any(s[k].shape != states[0][k].shape for k in keys):
            raise ValueError("checkpoints of different networks")
    return {k: sum(s[k].double() for s in states).div(len(states)).to(states[0][k].dtype) for k in keys}


def exported_states(network, folders):
    """The state dicts of the network as exported into each folder, batch norms folded."""
    return [blob_loader.load(network, f).state_dict() for f in folders]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoints", default=common.CHECKPOINTS)
    ap.add_argument("--out", required=True, help="the name of the averaged checkpoint")
    ap.add_argument("--network", help="with --exported: the network's name")
    ap.add_argument("--exported", nargs="*", default=[],
                    help="average the network --network as exported into these folders instead of checkpoints")
    ap.add_argument("inputs", nargs="*", help="the names of the checkpoints to average")
    a = ap.parse_args()
    if a.exported and (a.inputs or not a.network):
        ap.error("--exported takes --network and no checkpoints")
    if not a.exported and not a.inputs:
        ap.error("no checkpoints to average")
    if a.exported:
        states, names = exported_states(a.network, a.exported), a.exported
    else:
        states = [torch.load(os.path.join(a.checkpoints, n + ".pt"), map_location="cpu")["model"] for n in a.inputs]
        names = a.inputs
    path = os.path.join(a.checkpoints, a.out + ".pt")
    os.makedirs(a.checkpoints, exist_ok=True)
    torch.save({"model": average(states), "step": 0, "averaged": names}, path)
    print("averaged", ", ".join(names), "into", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
