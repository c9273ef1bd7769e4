"""Exports the five networks into models/<name>.param.bin and models/<name>.bin.

  export.py                    fixed-seed initial weights
  export.py --checkpoints DIR  the weights of DIR/<name>.pt where present
  export.py --checkpoints DIR --suffix S NAME...  the weights of DIR/<NAME>S.pt, which must exist
"""

import argparse
import os
import sys

import torch

import nets

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODELS = os.path.join(ROOT, "models")

# The byte sizes of the weight files pin the architectures.
BIN_SIZES = {
    "pnet": 32972,
    "rnet": 400220,
    "onet": 1544880,
    "RFB_Final_onnx": 1095760,
    "deepIrisSeg121": 2732964,
}
PARAM_SIZES = {"pnet": 980, "rnet": 980, "onet": 1244, "RFB_Final_onnx": 8660, "deepIrisSeg121": 8912}
COUNTS = {"pnet": (13, 14), "rnet": (16, 17), "onet": (19, 20), "RFB_Final_onnx": (116, 126),
          "deepIrisSeg121": (117, 128)}


def check(name, graph):
    p, b = graph.param_bytes(), graph.bin_bytes()
    if len(b) != BIN_SIZES[name] or len(p) != PARAM_SIZES[name] or graph.counts() != COUNTS[name]:
        raise RuntimeError("%s: param %d bytes, bin %d bytes, counts %s" % (name, len(p), len(b), graph.counts()))
    return p, b


def load(name, checkpoint_dir=None, seed=0, suffix=""):
    """The network with the weights of checkpoint_dir/<name><suffix>.pt where present."""
    model = nets.build(name, seed)
    if checkpoint_dir:
        path = os.path.join(checkpoint_dir, name + suffix + ".pt")
        if os.path.exists(path):
            state = torch.load(path, map_location="cpu")
            model.load_state_dict(state["model"] if "model" in state else state)
    model.eval()
    return model


def export(name, model, out_dir=MODELS):
    p, b = check(name, model.export())
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, name + ".param.bin"), "wb") as f:
        f.write(p)
    with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
        f.write(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoints", default=None)
    ap.add_argument("--out", default=MODELS)
    ap.add_argument("--suffix", default="", help="export the checkpoints <name><suffix>.pt (e.g. _weak)")
    ap.add_argument("names", nargs="*", default=list(nets.NETWORKS))
    a = ap.parse_args()
    for name in a.names:
        if a.suffix and not (a.checkpoints and os.path.exists(os.path.join(a.checkpoints, name + a.suffix + ".pt"))):
            raise RuntimeError("no checkpoint %s%s in %s" % (name, a.suffix, a.checkpoints))
        export(name, load(name, a.checkpoints, suffix=a.suffix), a.out)
        print("exported", name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
