"""Generates the runtime's fixtures in tests/nn/data/: one small graph per layer kind and variant,
with an input and PyTorch's (or, for ncnn's own pooling rounding, numpy's) expected output, and for
the five networks the expected outputs of the committed models/ blobs on fixed inputs.

  make_fixtures.py [--checkpoints DIR]   the network fixtures use the installed networks of
                                         models/ (read back by blob_loader), or the weights of
                                         DIR, whose export must then match models/
"""

import argparse
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

import blob_loader
import export
import fixtures
import nets
from ncnn_writer import Graph

DATA = os.path.join(export.ROOT, "tests", "nn", "data")
RNG = np.random.RandomState(20261215)


def rand(*shape, scale=1.0):
    return (RNG.standard_normal(shape) * scale).astype(np.float32)


def t(a):
    return torch.from_numpy(np.ascontiguousarray(a))


class Case:
    """A graph whose input blob is 0, built layer by layer."""

    def __init__(self):
        self.g = Graph()
        self.g.add("Input", [], ["in"])

    def add(self, kind, bottoms, tops, params=(), weights=()):
        self.g.add(kind, bottoms, tops, params, weights)
        return self

    def save(self, name, x, outputs):
        """outputs: (blob name, expected array) pairs."""
        case = ([(0, x)], [(self.g.blob(b), np.asarray(y, dtype=np.float32)) for b, y in outputs])
        return fixtures.write(os.path.join(DATA, name + ".fixture"), [case], "",
                              self.g.param_bytes(), self.g.bin_bytes())


def conv_params(cout, kw, kh, dw, dh, sw, sh, pl, pr, pt, pb, bias, wsize, group=None):
    p = [(0, cout), (1, kw), (11, kh), (2, dw), (12, dh), (3, sw), (13, sh), (4, pl), (15, pr),
         (14, pt), (16, pb), (5, int(bias)), (6, wsize)]
    if group is not None:
        p.append((7, group))
    return p


def conv_fixture(name, cin, cout, hw, k, dil, stride, pads, bias, group=None, act=None):
    """pads: (left, right, top, bottom); k, dil, stride: (w, h)."""
    x = rand(cin, *hw)
    gin = cin if group is None else 1
    w = rand(cout, gin, k[1], k[0], scale=0.5)
    b = rand(cout) if bias else None
    y = F.conv2d(F.pad(t(x)[None], pads), t(w), None if b is None else t(b), (stride[1], stride[0]), 0,
                 (dil[1], dil[0]), 1 if group is None else group)[0]
    params = conv_params(cout, k[0], k[1], dil[0], dil[1], stride[0], stride[1], *pads, bias, w.size, group)
    if act == "relu":
        params.append((9, 1))
        y = F.relu(y)
    elif act == "leaky":
        params += [(9, 2), (10, [0.25])]
        y = F.leaky_relu(y, 0.25)
    weights = [(True, w)] + ([(False, b)] if bias else [])
    kind = "Convolution" if group is None else "ConvolutionDepthWise"
    return Case().add(kind, ["in"], ["out"], params, weights).save(name, x, [("out", y.numpy())])


def ncnn_pool(x, kind, k, s, pads):
    """Pooling with ncnn's full padding (pad_mode 0): explicit pads, then the tail on the right and
    bottom; max pads with -FLT_MAX, avg leaves pads and tail out of the divisor."""
    c, h, w = x.shape
    pl, pr, pt, pb = pads
    wp, hp = w + pl + pr, h + pt + pb
    wt = (s - (wp - k) % s) % s
    ht = (s - (hp - k) % s) % s
    wp, hp = wp + wt, hp + ht
    fill = -np.finfo(np.float32).max if kind == 0 else 0.0
    big = np.full((c, hp, wp), fill, np.float64)
    big[:, pt:pt + h, pl:pl + w] = x
    inside = np.zeros((hp, wp))
    inside[pt:pt + h, pl:pl + w] = 1
    oh, ow = (hp - k) // s + 1, (wp - k) // s + 1
    y = np.zeros((c, oh, ow))
    for i in range(oh):
        for j in range(ow):
            win = big[:, i * s:i * s + k, j * s:j * s + k]
            if kind == 0:
                y[:, i, j] = win.max(axis=(1, 2))
            else:
                y[:, i, j] = win.sum(axis=(1, 2)) / inside[i * s:i * s + k, j * s:j * s + k].sum()
    return y.astype(np.float32)


def pool_fixture(name, kind, hw, k, s, pads):
    x = rand(3, *hw)
    params = [(0, kind), (1, k), (2, s), (3, pads[0]), (14, pads[1]), (13, pads[2]), (15, pads[3])]
    return Case().add("Pooling", ["in"], ["out"], params).save(name, x, [("out", ncnn_pool(x, kind, k, s, pads))])


def layer_fixtures():
    sizes = {}
    # Convolution: plain, asymmetric everything, 1x1, fused activations.
    sizes["conv_3x3_pad1_bias"] = conv_fixture("conv_3x3_pad1_bias", 3, 4, (7, 9), (3, 3), (1, 1), (1, 1),
                                               (1, 1, 1, 1), True)
    sizes["conv_asymmetric"] = conv_fixture("conv_asymmetric", 2, 5, (11, 13), (2, 3), (1, 2), (3, 2),
                                            (1, 2, 0, 1), False)
    sizes["conv_dilated_stride2"] = conv_fixture("conv_dilated_stride2", 5, 3, (13, 10), (3, 3), (3, 3),
                                                 (2, 2), (3, 3, 3, 3), True)
    sizes["conv_1x1_relu"] = conv_fixture("conv_1x1_relu", 7, 6, (5, 6), (1, 1), (1, 1), (1, 1),
                                          (0, 0, 0, 0), True, act="relu")
    sizes["conv_leaky"] = conv_fixture("conv_leaky", 3, 2, (6, 6), (2, 2), (1, 1), (1, 1), (0, 0, 0, 0), True,
                                       act="leaky")
    # ConvolutionDepthWise: stride 2 with pad 1, dilation 2 with pad 2, odd channel counts.
    sizes["dw_3x3_stride2"] = conv_fixture("dw_3x3_stride2", 6, 6, (9, 11), (3, 3), (1, 1), (2, 2),
                                           (1, 1, 1, 1), True, group=6)
    sizes["dw_dilated"] = conv_fixture("dw_dilated", 5, 5, (8, 8), (3, 3), (2, 2), (1, 1), (2, 2, 2, 2), True,
                                       group=5)

    # ReLU and leaky ReLU.
    x = rand(3, 4, 5)
    Case().add("ReLU", ["in"], ["out"]).save("relu", x, [("out", np.maximum(x, 0))])
    Case().add("ReLU", ["in"], ["out"], [(0, 0.1)]).save("relu_leaky", x, [("out", np.where(x < 0, x * 0.1, x))])

    # PReLU: per channel on 3-D, per element on 1-D, one shared slope.
    a = rand(3, scale=0.3)
    y = F.prelu(t(x)[None], t(a))[0].numpy()
    Case().add("PReLU", ["in"], ["out"], [(0, 3)], [(False, a)]).save("prelu_channels", x, [("out", y)])
    v, a7 = rand(7), rand(7, scale=0.3)
    Case().add("PReLU", ["in"], ["out"], [(0, 7)], [(False, a7)]).save(
        "prelu_1d", v, [("out", np.where(v < 0, v * a7, v))])
    a1 = np.array([0.2], np.float32)
    Case().add("PReLU", ["in"], ["out"], [(0, 1)], [(False, a1)]).save(
        "prelu_shared", x, [("out", np.where(x < 0, x * 0.2, x))])

    # Pooling with ncnn's full padding: a tail on odd sizes, explicit pads, global.
    pool_fixture("pool_max_3x3_s2_tail", 0, (9, 12), 3, 2, (0, 0, 0, 0))
    pool_fixture("pool_max_2x2_s2_odd", 0, (7, 7), 2, 2, (0, 0, 0, 0))
    pool_fixture("pool_max_pad", 0, (6, 7), 3, 2, (1, 0, 1, 2))
    pool_fixture("pool_avg_pad", 1, (8, 10), 3, 2, (1, 1, 1, 1))
    g = rand(5, 4, 6)
    Case().add("Pooling", ["in"], ["out"], [(0, 0), (4, 1)]).save("pool_global_max", g, [("out", g.max(axis=(1, 2)))])
    Case().add("Pooling", ["in"], ["out"], [(0, 1), (4, 1)]).save("pool_global_avg", g, [("out", g.mean(axis=(1, 2)))])

    # InnerProduct from a 3-D blob (flattened c, h, w) and from a 1-D blob.
    w = rand(7, 24, scale=0.3)
    b = rand(7)
    x3 = rand(2, 3, 4)
    Case().add("InnerProduct", ["in"], ["out"], [(0, 7), (1, 1), (2, w.size)], [(True, w), (False, b)]).save(
        "innerproduct_3d", x3, [("out", w @ x3.reshape(-1) + b)])
    x1 = rand(24)
    Case().add("InnerProduct", ["in"], ["out"], [(0, 7), (1, 0), (2, w.size)], [(True, w)]).save(
        "innerproduct_1d_nobias", x1, [("out", w @ x1)])

    # Sigmoid, Softmax across each row of a 2-D blob and over a 1-D blob.
    s = rand(3, 4, 5, scale=4.0)
    Case().add("Sigmoid", ["in"], ["out"]).save("sigmoid", s, [("out", torch.sigmoid(t(s)).numpy())])
    r = rand(6, 2, scale=3.0)
    Case().add("Softmax", ["in"], ["out"], [(0, 1), (1, 1)]).save(
        "softmax_rows", r, [("out", F.softmax(t(r), dim=1).numpy())])
    r1 = rand(9, scale=3.0)
    Case().add("Softmax", ["in"], ["out"], [(0, 0)]).save("softmax_1d", r1, [("out", F.softmax(t(r1), dim=0).numpy())])

    # Split: both tops readable, one consumed by an in-place layer without touching the other.
    c = Case().add("Split", ["in"], ["s0", "s1"]).add("ReLU", ["s0"], ["r"]).add("Sigmoid", ["s1"], ["g"])
    c.save("split", x, [("r", np.maximum(x, 0)), ("g", torch.sigmoid(t(x)).numpy()), ("s1", x)])

    # Flatten of a 3-D blob whose channels are not a multiple of 4 floats.
    f = rand(3, 3, 5)
    Case().add("Flatten", ["in"], ["out"]).save("flatten", f, [("out", f.reshape(-1))])

    # Concat: channels of 3-D blobs, rows of 2-D blobs (the box-head join).
    c = Case().add("Split", ["in"], ["a", "b"]).add("ReLU", ["b"], ["r"]).add("Concat", ["a", "r"], ["out"], [(0, 0)])
    c.save("concat_channels", f, [("out", np.concatenate([f, np.maximum(f, 0)], 0))])
    m = rand(5, 4)
    c = Case().add("Split", ["in"], ["a", "b"]).add("Reshape", ["b"], ["r"], [(0, 4), (1, -1)])
    c.add("Concat", ["a", "r"], ["out"], [(0, 0)])
    c.save("concat_rows", m, [("out", np.concatenate([m, m], 0))])

    # Permute: to (h, w, c) order as the heads do, and the plain transpose of each channel.
    p = rand(6, 3, 5)
    Case().add("Permute", ["in"], ["out"], [(0, 3)]).save("permute_cwh", p, [("out", p.transpose(1, 2, 0))])
    Case().add("Permute", ["in"], ["out"], [(0, 1)]).save("permute_hwc", p, [("out", p.transpose(0, 2, 1))])

    # Reshape: the head's (w=4, h=-1) after a permute, to 1-D, and 3-D with an inferred channel count.
    c = Case().add("Permute", ["in"], ["p"], [(0, 3)]).add("Reshape", ["p"], ["out"], [(0, 4), (1, -1)])
    q = rand(8, 3, 5)
    c.save("reshape_head", q, [("out", q.transpose(1, 2, 0).reshape(-1, 4))])
    Case().add("Reshape", ["in"], ["out"], [(0, -1)]).save("reshape_1d", f, [("out", f.reshape(-1))])
    Case().add("Reshape", ["in"], ["out"], [(0, 5), (1, 3), (2, -1)]).save(
        "reshape_3d", q, [("out", q.reshape(-1, 3, 5))])

    # BinaryOp add of two blobs of the same shape.
    c = Case().add("Split", ["in"], ["a", "b"]).add("Sigmoid", ["b"], ["s"]).add("BinaryOp", ["a", "s"], ["out"], [(0, 0)])
    c.save("binary_add", f, [("out", f + torch.sigmoid(t(f)).numpy())])

    # Interp bilinear: up and down without corner alignment, with alignment, from a 1-D blob.
    im = rand(2, 4, 5)
    for name, size, align in (("interp_up", (7, 11), False), ("interp_down", (3, 2), False),
                              ("interp_up_align", (7, 11), True)):
        y = F.interpolate(t(im)[None], size=size, mode="bilinear", align_corners=align)[0].numpy()
        Case().add("Interp", ["in"], ["out"], [(0, 2), (3, size[0]), (4, size[1]), (6, int(align))]).save(name, im, [("out", y)])
    v = rand(4)
    Case().add("Interp", ["in"], ["out"], [(0, 2), (1, 1.0), (2, 1.0), (3, 8), (4, 8), (6, 1)]).save(
        "interp_1d_align", v, [("out", np.broadcast_to(v[:, None, None], (4, 8, 8)))])


def grey_image(rng, w, h):
    """A smooth random grey image with some fine noise, like a blurred scene."""
    coarse = rng.uniform(0, 255, (max(2, h // 8), max(2, w // 8))).astype(np.float32)
    import cv2

    img = cv2.resize(coarse, (w, h), interpolation=cv2.INTER_CUBIC) + rng.normal(0, 12, (h, w))
    return np.clip(img, 0, 255).astype(np.uint8)


NET_INPUTS = {
    "pnet": [(70, 52), (20, 20), (37, 29)],
    "rnet": [(24, 24)] * 3,
    "onet": [(48, 48)] * 3,
    "RFB_Final_onnx": [(256, 192)] * 2,
    "deepIrisSeg121": [(121, 121)] * 2,
}


def network_fixtures(checkpoints):
    rng = np.random.RandomState(7)
    for name in nets.NETWORKS:
        model = export.load(name, checkpoints) if checkpoints else blob_loader.load(name)
        p, b = export.check(name, model.export())
        with open(os.path.join(export.MODELS, name + ".param.bin"), "rb") as f:
            same = f.read() == p
        with open(os.path.join(export.MODELS, name + ".bin"), "rb") as f:
            same = same and f.read() == b
        if not same:
            raise RuntimeError("models/%s differs from these weights; run export.py first" % name)
        channels = nets.INPUT_SHAPES[name][0]
        cases = []
        for w, h in NET_INPUTS[name]:
            img = grey_image(rng, w, h)
            x = nets.normalise(img)[None, None].repeat(1, channels, 1, 1)
            outs = nets.reference_outputs(name, model, x)
            cases.append(([(0, ("grey", img, channels))],
                          [(blob, o.numpy()) for blob, o in zip(nets.OUTPUT_BLOBS[name], outs)]))
        n = fixtures.write(os.path.join(DATA, "net_%s.fixture" % name), cases, name)
        print("net_%s.fixture: %d bytes" % (name, n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoints", default=None)
    a = ap.parse_args()
    os.makedirs(DATA, exist_ok=True)
    layer_fixtures()
    network_fixtures(a.checkpoints)
    return 0


if __name__ == "__main__":
    sys.exit(main())
