"""The five networks in PyTorch and their layer-for-layer export to ncnn graphs.

Eye cascade: PNet (any size from 20 x 20, stride 4), RNet (24 x 24), ONet (48 x 48); each returns the
score logit and the box regression, the export appends the sigmoid. Iris box: RFB (256 x 192 input,
2820 anchors), returns encoded boxes and class logits, the export appends the softmax. Segmentation:
IrisSeg (1 x 121 x 121 input, 2 x 8 x 8 class scores).
"""

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

from ncnn_writer import Graph

NORM_MEAN = 127.5
NORM_SCALE = 0.0078431


def normalise(grey_u8):
    """(v - 127.5) x 0.0078431, computed in float32 as a multiply and an add like the runtime."""
    v = torch.as_tensor(grey_u8, dtype=torch.float32)
    return v * NORM_SCALE + (-NORM_MEAN * NORM_SCALE)


# ---------------------------------------------------------------------------------------------
# Export helpers


class Emitter:
    """Appends layers to a Graph, naming blobs by a running counter."""

    def __init__(self, input_params=()):
        self.g = Graph()
        # Layer index -> the modules its weights came from, so that a weight file can be read back.
        self.g.sources = {}
        self.n = 0
        self.g.add("Input", [], ["in"], list(input_params))

    def _source(self, *modules):
        self.g.sources[len(self.g.layers) - 1] = modules

    def top(self):
        self.n += 1
        return "b%d" % self.n

    def layer(self, kind, bottoms, ntop=1, params=(), weights=()):
        tops = [self.top() for _ in range(ntop)]
        self.g.add(kind, bottoms, tops, params, weights)
        return tops[0] if ntop == 1 else tops

    def conv(self, x, conv, bn=None, act=False):
        """Convolution or ConvolutionDepthWise from a Conv2d, with a BatchNorm folded in."""
        w = conv.weight.detach().double()
        b = conv.bias.detach().double() if conv.bias is not None else torch.zeros(w.shape[0], dtype=torch.float64)
        if bn is not None:
            s = bn.weight.detach().double() / torch.sqrt(bn.running_var.double() + bn.eps)
            w = w * s.view(-1, 1, 1, 1)
            b = (b - bn.running_mean.double()) * s + bn.bias.detach().double()
        kh, kw = conv.kernel_size
        dh, dw = conv.dilation
        sh, sw = conv.stride
        ph, pw = conv.padding
        params = [(0, conv.out_channels), (1, kw), (11, kh), (2, dw), (12, dh), (3, sw), (13, sh),
                  (4, pw), (14, ph), (15, pw), (16, ph), (5, 1), (6, w.numel())]
        kind = "Convolution"
        if conv.groups > 1:
            kind = "ConvolutionDepthWise"
            params.append((7, conv.groups))
        y = self.layer(kind, [x], params=params,
                       weights=[(True, w.float().numpy()), (False, b.float().numpy())])
        self._source(conv, bn)
        return self.relu(y) if act else y

    def relu(self, x):
        return self.layer("ReLU", [x])

    def prelu(self, x, m):
        a = m.weight.detach().numpy()
        y = self.layer("PReLU", [x], params=[(0, a.size)], weights=[(False, a)])
        self._source(m)
        return y

    def fc(self, x, lin):
        w = lin.weight.detach().numpy()
        y = self.layer("InnerProduct", [x], params=[(0, lin.out_features), (1, 1), (2, w.size)],
                       weights=[(True, w), (False, lin.bias.detach().numpy())])
        self._source(lin)
        return y

    def maxpool(self, x, k, s):
        # Ceil-mode rounding is ncnn's pad_mode 0 (the default), written out with the pads.
        return self.layer("Pooling", [x], params=[(0, 0), (1, k), (11, k), (2, s), (12, s),
                                                  (3, 0), (13, 0), (14, 0), (15, 0), (5, 0)])

    def split(self, x, n):
        return self.layer("Split", [x], ntop=n)


# ---------------------------------------------------------------------------------------------
# Eye cascade


class PNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv1, self.prelu1 = nn.Conv2d(3, 8, 2), nn.PReLU(8)
        self.conv2, self.prelu2 = nn.Conv2d(8, 16, 3, stride=2), nn.PReLU(16)
        self.conv3, self.prelu3 = nn.Conv2d(16, 24, 3, stride=2), nn.PReLU(24)
        self.conv4, self.prelu4 = nn.Conv2d(24, 24, 2), nn.PReLU(24)
        self.score = nn.Conv2d(24, 1, 3)
        self.reg = nn.Conv2d(24, 4, 3)

    def features(self, x):
        x = self.prelu1(self.conv1(x))
        x = self.prelu2(self.conv2(x))
        x = self.prelu3(self.conv3(x))
        return self.prelu4(self.conv4(x))

    def forward(self, x):
        f = self.features(x)
        return self.score(f), self.reg(f)

    def export(self):
        e = Emitter()
        x = "in"
        for c, p in ((self.conv1, self.prelu1), (self.conv2, self.prelu2), (self.conv3, self.prelu3),
                     (self.conv4, self.prelu4)):
            x = e.prelu(e.conv(x, c), p)
        a, b = e.split(x, 2)
        e.layer("Sigmoid", [e.conv(a, self.score)])
        e.conv(b, self.reg)
        return e.g


class RNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv1, self.prelu1 = nn.Conv2d(3, 28, 3), nn.PReLU(28)
        self.conv2, self.prelu2 = nn.Conv2d(28, 48, 3), nn.PReLU(48)
        self.conv3, self.prelu3 = nn.Conv2d(48, 64, 2), nn.PReLU(64)
        self.fc, self.prelu4 = nn.Linear(576, 128), nn.PReLU(128)
        self.score = nn.Linear(128, 1)
        self.reg = nn.Linear(128, 4)

    def forward(self, x):
        x = F.max_pool2d(self.prelu1(self.conv1(x)), 3, 2, ceil_mode=True)
        x = F.max_pool2d(self.prelu2(self.conv2(x)), 3, 2, ceil_mode=True)
        x = self.prelu3(self.conv3(x))
        x = self.prelu4(self.fc(torch.flatten(x, 1)))
        return self.score(x), self.reg(x)

    def export(self):
        e = Emitter([(2, 3)])
        x = e.maxpool(e.prelu(e.conv("in", self.conv1), self.prelu1), 3, 2)
        x = e.maxpool(e.prelu(e.conv(x, self.conv2), self.prelu2), 3, 2)
        x = e.prelu(e.conv(x, self.conv3), self.prelu3)
        x = e.prelu(e.fc(e.layer("Flatten", [x]), self.fc), self.prelu4)
        a, b = e.split(x, 2)
        e.layer("Sigmoid", [e.fc(a, self.score)])
        e.fc(b, self.reg)
        return e.g


class ONet(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv1, self.prelu1 = nn.Conv2d(3, 32, 3), nn.PReLU(32)
        self.conv2, self.prelu2 = nn.Conv2d(32, 64, 3), nn.PReLU(64)
        self.conv3, self.prelu3 = nn.Conv2d(64, 64, 3), nn.PReLU(64)
        self.conv4, self.prelu4 = nn.Conv2d(64, 128, 2), nn.PReLU(128)
        self.fc, self.prelu5 = nn.Linear(1152, 256), nn.PReLU(256)
        self.score = nn.Linear(256, 1)
        self.reg = nn.Linear(256, 4)

    def forward(self, x):
        x = F.max_pool2d(self.prelu1(self.conv1(x)), 3, 2, ceil_mode=True)
        x = F.max_pool2d(self.prelu2(self.conv2(x)), 3, 2, ceil_mode=True)
        x = F.max_pool2d(self.prelu3(self.conv3(x)), 2, 2, ceil_mode=True)
        x = self.prelu4(self.conv4(x))
        x = self.prelu5(self.fc(torch.flatten(x, 1)))
        return self.score(x), self.reg(x)

    def export(self):
        e = Emitter([(2, 3)])
        x = e.maxpool(e.prelu(e.conv("in", self.conv1), self.prelu1), 3, 2)
        x = e.maxpool(e.prelu(e.conv(x, self.conv2), self.prelu2), 3, 2)
        x = e.maxpool(e.prelu(e.conv(x, self.conv3), self.prelu3), 2, 2)
        x = e.prelu(e.conv(x, self.conv4), self.prelu4)
        x = e.prelu(e.fc(e.layer("Flatten", [x]), self.fc), self.prelu5)
        a, b = e.split(x, 2)
        e.layer("Sigmoid", [e.fc(a, self.score)])
        e.fc(b, self.reg)
        return e.g


# ---------------------------------------------------------------------------------------------
# Iris box network


class ConvBN(nn.Module):
    """Convolution without bias, batch norm, optional ReLU; exported as one convolution."""

    def __init__(self, cin, cout, k, stride=1, pad=0, dilation=1, groups=1, act=True):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, k, stride, pad, dilation, groups, bias=False)
        self.bn = nn.BatchNorm2d(cout)
        self.act = act

    def forward(self, x):
        x = self.bn(self.conv(x))
        return F.relu(x) if self.act else x

    def export(self, e, x):
        return e.conv(x, self.conv, self.bn, self.act)


class Seq(nn.Sequential):
    def export(self, e, x):
        for m in self:
            x = m.export(e, x)
        return x


def conv_dw(cin, cout, stride):
    return Seq(ConvBN(cin, cin, 3, stride, 1, groups=cin), ConvBN(cin, cout, 1))


class RFBBlock(nn.Module):
    def __init__(self, cin, cout):
        super().__init__()
        i = cin // 8
        self.branch0 = Seq(ConvBN(cin, i, 1, act=False), ConvBN(i, 2 * i, 3, pad=1),
                           ConvBN(2 * i, 2 * i, 3, pad=2, dilation=2, act=False))
        self.branch1 = Seq(ConvBN(cin, i, 1, act=False), ConvBN(i, 2 * i, 3, pad=1),
                           ConvBN(2 * i, 2 * i, 3, pad=3, dilation=3, act=False))
        self.branch2 = Seq(ConvBN(cin, i, 1, act=False), ConvBN(i, i // 2 * 3, 3, pad=1),
                           ConvBN(i // 2 * 3, 2 * i, 3, pad=1),
                           ConvBN(2 * i, 2 * i, 3, pad=5, dilation=5, act=False))
        self.linear = ConvBN(6 * i, cout, 1, act=False)
        self.shortcut = ConvBN(cin, cout, 1, act=False)

    def forward(self, x):
        y = torch.cat([self.branch0(x), self.branch1(x), self.branch2(x)], 1)
        return F.relu(self.linear(y) + self.shortcut(x))

    def export(self, e, x):
        s = e.split(x, 4)
        ys = [br.export(e, s[k]) for k, br in enumerate((self.branch0, self.branch1, self.branch2))]
        y = self.linear.export(e, e.layer("Concat", ys, params=[(0, 0)]))
        y = e.layer("BinaryOp", [y, self.shortcut.export(e, s[3])], params=[(0, 0)])
        return e.relu(y)


class SepHead(nn.Module):
    """Depthwise 3x3, ReLU, pointwise 1x1 with bias."""

    def __init__(self, cin, cout):
        super().__init__()
        self.dw = nn.Conv2d(cin, cin, 3, 1, 1, groups=cin)
        self.pw = nn.Conv2d(cin, cout, 1)

    def forward(self, x):
        return self.pw(F.relu(self.dw(x)))

    def export(self, e, x):
        return e.conv(e.conv(x, self.dw, act=True), self.pw)


class PlainHead(nn.Conv2d):
    def export(self, e, x):
        return e.conv(x, self)


RFB_ANCHORS = (3, 2, 2, 3)
RFB_STRIDES = (8, 16, 32, 64)
RFB_SIZES = ((8, 12, 16), (20, 32), (48, 64), (80, 128, 160))


class RFB(nn.Module):
    def __init__(self):
        super().__init__()
        self.stage8 = Seq(ConvBN(3, 16, 3, 2, 1), conv_dw(16, 32, 1), conv_dw(32, 32, 2),
                          conv_dw(32, 32, 1), conv_dw(32, 64, 2), conv_dw(64, 64, 1), conv_dw(64, 64, 1))
        self.rfb = RFBBlock(64, 64)
        self.stage16 = Seq(conv_dw(64, 128, 2), conv_dw(128, 128, 1), conv_dw(128, 128, 1))
        self.stage32 = Seq(conv_dw(128, 256, 2), conv_dw(256, 256, 1))
        self.reduce = nn.Conv2d(256, 64, 1)
        self.extra_dw = nn.Conv2d(64, 64, 3, 2, 1, groups=64)
        self.extra_pw = nn.Conv2d(64, 256, 1)
        ch = (64, 128, 256)
        self.box_heads = nn.ModuleList([SepHead(c, 4 * a) for c, a in zip(ch, RFB_ANCHORS)]
                                       + [PlainHead(256, 4 * RFB_ANCHORS[3], 3, padding=1)])
        self.cls_heads = nn.ModuleList([SepHead(c, 2 * a) for c, a in zip(ch, RFB_ANCHORS)]
                                       + [PlainHead(256, 2 * RFB_ANCHORS[3], 3, padding=1)])

    def feature_maps(self, x):
        f8 = self.rfb(self.stage8(x))
        f16 = self.stage16(f8)
        f32 = self.stage32(f16)
        f64 = F.relu(self.extra_pw(F.relu(self.extra_dw(F.relu(self.reduce(f32))))))
        return f8, f16, f32, f64

    def forward(self, x):
        """Returns encoded boxes (N, 2820, 4) and class logits (N, 2820, 2) for a 256 x 192 input."""
        boxes, logits = [], []
        for f, bh, ch in zip(self.feature_maps(x), self.box_heads, self.cls_heads):
            n = f.shape[0]
            boxes.append(bh(f).permute(0, 2, 3, 1).reshape(n, -1, 4))
            logits.append(ch(f).permute(0, 2, 3, 1).reshape(n, -1, 2))
        return torch.cat(boxes, 1), torch.cat(logits, 1)

    def export(self):
        e = Emitter()
        f8 = self.rfb.export(e, self.stage8.export(e, "in"))
        feats = []
        s8 = e.split(f8, 3)
        feats.append(s8[:2])
        s16 = e.split(self.stage16.export(e, s8[2]), 3)
        feats.append(s16[:2])
        s32 = e.split(self.stage32.export(e, s16[2]), 3)
        feats.append(s32[:2])
        x = e.relu(e.conv(s32[2], self.reduce))
        x = e.relu(e.conv(e.conv(x, self.extra_dw, act=True), self.extra_pw))
        feats.append(e.split(x, 2))
        # Box rows are finished per stride; the score maps are reshaped together before their concat,
        # which puts the box concat at blob 119 and the softmax at blob 125.
        box_rows, cls_maps = [], []
        for (fb, fc), bh, ch in zip(feats, self.box_heads, self.cls_heads):
            b = e.layer("Permute", [bh.export(e, fb)], params=[(0, 3)])
            box_rows.append(e.layer("Reshape", [b], params=[(0, 4), (1, -1)]))
            cls_maps.append(e.layer("Permute", [ch.export(e, fc)], params=[(0, 3)]))
        e.layer("Concat", box_rows, params=[(0, 0)])
        rows = [e.layer("Reshape", [c], params=[(0, 2), (1, -1)]) for c in cls_maps]
        e.layer("Softmax", [e.layer("Concat", rows, params=[(0, 0)])], params=[(0, 1), (1, 1)])
        return e.g


def rfb_anchors(width=256, height=192):
    """Anchors (cx, cy, w, h) as fractions of the input, in the network's output row order."""
    out = []
    for s, sizes in zip(RFB_STRIDES, RFB_SIZES):
        rows = int(np.ceil(np.float32(height) / np.float32(s)))
        cols = int(np.ceil(np.float32(width) / np.float32(s)))
        for j in range(rows):
            for k in range(cols):
                for t in sizes:
                    out.append(((k + 0.5) * s / width, (j + 0.5) * s / height, t / width, t / height))
    return np.array(out, dtype=np.float32)


# ---------------------------------------------------------------------------------------------
# Segmentation network


class InvertedResidual(nn.Module):
    def __init__(self, cin, cout, stride, dilation=1):
        super().__init__()
        hid = cin * 6
        self.expand = ConvBN(cin, hid, 1)
        self.dw = ConvBN(hid, hid, 3, stride, dilation, dilation, groups=hid)
        self.project = ConvBN(hid, cout, 1, act=False)
        self.residual = stride == 1 and cin == cout

    def forward(self, x):
        y = self.project(self.dw(self.expand(x)))
        return x + y if self.residual else y

    def export(self, e, x):
        if not self.residual:
            return self.project.export(e, self.dw.export(e, self.expand.export(e, x)))
        a, b = e.split(x, 2)
        y = self.project.export(e, self.dw.export(e, self.expand.export(e, a)))
        return e.layer("BinaryOp", [b, y], params=[(0, 0)])


SEG_BLOCKS = ((8, 12, 2, 1), (12, 12, 1, 1), (12, 16, 2, 1), (16, 16, 1, 1), (16, 16, 1, 1),
              (16, 32, 2, 1), (32, 32, 1, 1), (32, 32, 1, 1), (32, 32, 1, 1), (32, 48, 1, 1),
              (48, 48, 1, 1), (48, 48, 1, 1), (48, 80, 1, 1), (80, 80, 1, 2), (80, 80, 1, 2),
              (80, 160, 1, 2))


class IrisSeg(nn.Module):
    def __init__(self):
        super().__init__()
        self.stem = Seq(ConvBN(1, 16, 3, 2, 1), ConvBN(16, 16, 3, 1, 1, groups=16),
                        ConvBN(16, 8, 1, act=False))
        self.blocks = Seq(*[InvertedResidual(*b) for b in SEG_BLOCKS])
        self.pool_conv = nn.Conv2d(160, 256, 1)
        self.branch_conv = nn.Conv2d(160, 256, 1)
        self.fuse = nn.Conv2d(512, 256, 1)
        self.classify = nn.Conv2d(256, 2, 1)

    def forward(self, x):
        f = self.blocks(self.stem(x))
        p = F.relu(self.pool_conv(F.adaptive_avg_pool2d(f, 1)))
        p = F.interpolate(p, size=f.shape[2:], mode="bilinear", align_corners=True)
        y = torch.cat([p, F.relu(self.branch_conv(f))], 1)
        return self.classify(F.relu(self.fuse(y)))

    def export(self):
        e = Emitter()
        f = self.blocks.export(e, self.stem.export(e, "in"))
        a, b = e.split(f, 2)
        p = e.layer("Pooling", [a], params=[(0, 1), (4, 1)])
        p = e.conv(p, self.pool_conv, act=True)
        p = e.layer("Interp", [p], params=[(0, 2), (1, 1.0), (2, 1.0), (3, 8), (4, 8), (6, 1)])
        y = e.layer("Concat", [p, e.conv(b, self.branch_conv, act=True)], params=[(0, 0)])
        e.conv(e.conv(y, self.fuse, act=True), self.classify)
        return e.g


NETWORKS = {
    "pnet": PNet,
    "rnet": RNet,
    "onet": ONet,
    "RFB_Final_onnx": RFB,
    "deepIrisSeg121": IrisSeg,
}

# Blob numbers the engines feed and read.
OUTPUT_BLOBS = {
    "pnet": (12, 13),
    "rnet": (15, 16),
    "onet": (18, 19),
    "RFB_Final_onnx": (119, 125),
    "deepIrisSeg121": (127,),
}

INPUT_SHAPES = {
    "pnet": (3, 48, 64),
    "rnet": (3, 24, 24),
    "onet": (3, 48, 48),
    "RFB_Final_onnx": (3, 192, 256),
    "deepIrisSeg121": (1, 121, 121),
}


def reference_outputs(name, model, x):
    """The outputs as the exported graph produces them, for one (1, C, H, W) input; each in ncnn's
    (c, h, w) shape, batch dropped."""
    with torch.no_grad():
        if name == "deepIrisSeg121":
            return [model(x)[0]]
        if name == "RFB_Final_onnx":
            boxes, logits = model(x)
            return [boxes[0], F.softmax(logits, dim=2)[0]]
        s, r = model(x)
        if name == "pnet":
            return [torch.sigmoid(s)[0], r[0]]
        return [torch.sigmoid(s)[0], r[0]]


def build(name, seed=0):
    torch.manual_seed(seed)
    m = NETWORKS[name]()
    m.eval()
    return m
