"""Exports the five installed networks to ONNX for the ONNX Runtime peer benchmark
(bench/nn/bench_nn_onnxruntime.js): the weights are read back from models/ by blob_loader, so the
peer runs exactly the networks the program ships.

  export_onnx.py OUT_DIR [names ...]

Each graph takes one input of the shape bench_nn runs and gives what our runtime's output blobs
hold (the cascade's score after its sigmoid, the iris box scores after their softmax). Beside
each <name>.onnx go one fixed input and PyTorch's outputs for it (<name>.in.f32,
<name>.out<k>.f32, raw little-endian float32), so that the benchmark can check that it runs the
same network before it times it.
"""

import argparse
import os
import sys

import torch
import torch.nn as nn
import torch.nn.functional as F

import blob_loader
import nets

# bench_nn's input shapes (N, C, H, W), which differ from the training shapes for the P stage.
BENCH_SHAPES = {
    "pnet": (1, 3, 140, 125),
    "rnet": (1, 3, 24, 24),
    "onet": (1, 3, 48, 48),
    "RFB_Final_onnx": (1, 3, 192, 256),
    "deepIrisSeg121": (1, 1, 121, 121),
}

# ONNX Runtime 1.14 and later read opset 13 fully; nothing here needs a later one.
OPSET = 13


class AsExported(nn.Module):
    """A network with the output steps the ncnn export appends."""

    def __init__(self, name, model):
        super().__init__()
        self.name = name
        self.model = model

    def forward(self, x):
        out = self.model(x)
        if self.name == "deepIrisSeg121":
            return out
        if self.name == "RFB_Final_onnx":
            boxes, logits = out
            return boxes, F.softmax(logits, dim=2)
        score, reg = out
        return torch.sigmoid(score), reg


def export(name, out_dir):
    model = AsExported(name, blob_loader.load(name)).eval()
    torch.manual_seed(0)
    x = torch.rand(BENCH_SHAPES[name]) * 2 - 1
    path = os.path.join(out_dir, name + ".onnx")
    with torch.no_grad():
        outputs = model(x)
        if isinstance(outputs, torch.Tensor):
            outputs = (outputs,)
        names = ["out%d" % k for k in range(len(outputs))]
        torch.onnx.export(model, (x,), path, input_names=["in"], output_names=names,
                          opset_version=OPSET, do_constant_folding=True)
    x.numpy().astype("<f4").tofile(os.path.join(out_dir, name + ".in.f32"))
    for k, y in enumerate(outputs):
        y.numpy().astype("<f4").tofile(os.path.join(out_dir, "%s.out%d.f32" % (name, k)))
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("names", nargs="*", default=list(nets.NETWORKS))
    a = ap.parse_args()
    os.makedirs(a.out_dir, exist_ok=True)
    for name in a.names:
        print(export(name, a.out_dir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
