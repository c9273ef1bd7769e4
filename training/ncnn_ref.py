"""A plain interpreter of our exported graphs with ncnn's layer semantics (in torch, float64), to
check an export against the PyTorch model without the C++ runtime. Covers the layer kinds and
parameter forms the exporter writes."""

import numpy as np
import torch
import torch.nn.functional as F


def _p(params, pid, default):
    for k, v in params:
        if k == pid:
            return v
    return default


def _conv(x, params, weights, depthwise):
    squeeze = x.dim() == 1
    if squeeze:
        x = x.view(-1, 1, 1)
    cout = _p(params, 0, 0)
    kw = _p(params, 1, 0)
    kh = _p(params, 11, kw)
    dw = _p(params, 2, 1)
    dh = _p(params, 12, dw)
    sw = _p(params, 3, 1)
    sh = _p(params, 13, sw)
    pl = _p(params, 4, 0)
    pr = _p(params, 15, pl)
    pt = _p(params, 14, pl)
    pb = _p(params, 16, pt)
    group = _p(params, 7, 1) if depthwise else 1
    cin = x.shape[0]
    w = torch.from_numpy(weights[0][1]).double().view(cout, cin // group, kh, kw)
    b = torch.from_numpy(weights[1][1]).double() if _p(params, 5, 0) else None
    y = F.conv2d(F.pad(x[None], (pl, pr, pt, pb)), w, b, (sh, sw), 0, (dh, dw), group)[0]
    act = _p(params, 9, 0)
    if act == 1:
        y = F.relu(y)
    return y.view(-1) if squeeze else y


def _pool(x, params):
    kind = _p(params, 0, 0)
    if _p(params, 4, 0):
        return x.amax((1, 2)) if kind == 0 else x.mean((1, 2))
    k = _p(params, 1, 0)
    s = _p(params, 2, 1)
    pl = _p(params, 3, 0)
    pr, pt = _p(params, 14, pl), _p(params, 13, pl)
    pb = _p(params, 15, pt)
    if kind != 0 or pl or pr or pt or pb:
        raise NotImplementedError("only unpadded max pooling")
    return F.max_pool2d(x[None], k, s, ceil_mode=True)[0]


def run(graph, x, outputs):
    """x: (c, h, w) array for blob 0; returns the arrays of the output blob indices."""
    blobs = {0: torch.as_tensor(np.asarray(x), dtype=torch.float64)}
    for kind, bottoms, tops, params, weights in graph.layers:
        if kind == "Input":
            continue
        ins = [blobs[graph.blobs[b]] for b in bottoms]
        a = ins[0]
        if kind in ("Convolution", "ConvolutionDepthWise"):
            y = _conv(a, params, weights, kind == "ConvolutionDepthWise")
        elif kind == "ReLU":
            y = torch.where(a < 0, a * _p(params, 0, 0.0), a)
        elif kind == "PReLU":
            s = torch.from_numpy(weights[0][1]).double()
            s = s.view(-1, 1, 1) if a.dim() == 3 else s
            y = torch.where(a < 0, a * s, a)
        elif kind == "Pooling":
            y = _pool(a, params)
        elif kind == "InnerProduct":
            w = torch.from_numpy(weights[0][1]).double().view(_p(params, 0, 0), -1)
            y = w @ a.reshape(-1) + (torch.from_numpy(weights[1][1]).double() if _p(params, 1, 0) else 0)
        elif kind == "Sigmoid":
            y = torch.sigmoid(a)
        elif kind == "Softmax":
            y = torch.softmax(a, dim=-1 if _p(params, 0, 0) == 1 else 0)
        elif kind == "Split":
            for t in tops:
                blobs[graph.blobs[t]] = a
            continue
        elif kind == "Flatten":
            y = a.reshape(-1)
        elif kind == "Concat":
            y = torch.cat(ins, _p(params, 0, 0))
        elif kind == "Permute":
            y = a.permute(1, 2, 0) if _p(params, 0, 0) == 3 else a
        elif kind == "Reshape":
            y = a.reshape(-1, _p(params, 0, -1)) if _p(params, 1, None) is not None else a.reshape(-1)
        elif kind == "BinaryOp":
            y = ins[0] + ins[1]
        elif kind == "Interp":
            oh, ow = _p(params, 3, 0), _p(params, 4, 0)
            if a.dim() == 1:
                y = a.view(-1, 1, 1).expand(-1, oh, ow).clone()
            else:
                y = F.interpolate(a[None], size=(oh, ow), mode="bilinear", align_corners=bool(_p(params, 6, 0)))[0]
        else:
            raise NotImplementedError(kind)
        blobs[graph.blobs[tops[0]]] = y
    return [blobs[i].numpy() for i in outputs]
