"""The eye cascade's detection steps as the detector runs them (pyramid, candidate boxes,
regression, squaring, suppression), in numpy, with the three networks behind callbacks so that the
same code mines training proposals with PyTorch and measures the exported networks with our runtime.

A box is a row [x1, y1, x2, y2, score, area, reg0, reg1, reg2, reg3] in detection-image pixels,
inclusive corners.
"""

import math

import numpy as np

import common

F32 = np.float32
FRAME_W, FRAME_H = 3280, 1840


def round_away(v):
    return math.floor(abs(v) + 0.5) * (1 if v >= 0 else -1)


def detection_geometry(width=FRAME_W, height=FRAME_H, min_size_frame=None):
    """(fx, fy, detection width, detection height, minimum size) as the interface computes them."""
    sx, sy = F32(640) / F32(width), F32(320) / F32(height)
    fy = max(min(sx, F32(1)), min(sy, F32(1)))
    fx = F32(fy * F32(0.5))
    if min_size_frame is None:
        min_size_frame = min(width // 7, height // 7)
    m = int(F32(min_size_frame) * fy)
    return float(fx), float(fy), int(F32(width) * fx), int(F32(height) * fy), min(max(m, 30), 200)


def generate(score, reg, scale, thresh):
    inv = F32(1) / F32(scale)
    out = []
    ii, jj = np.nonzero(score > thresh)
    for i, j in zip(ii.tolist(), jj.tolist()):
        x1, x2 = round_away(F32(1 + 4 * j) * inv), round_away(F32(21 + 4 * j) * inv)
        y1, y2 = round_away(F32(1 + 4 * i) * inv), round_away(F32(21 + 4 * i) * inv)
        out.append([x1, y1, x2, y2, score[i, j], (x2 - x1) * (y2 - y1)] + reg[:, i, j].tolist())
    return np.array(out, np.float64).reshape(-1, 10)


def iou(a, b, kind):
    iw = min(a[2], b[2]) - max(a[0], b[0])
    iw = 0 if iw < 0 else iw + 1
    ih = min(a[3], b[3]) - max(a[1], b[1])
    ih = 0 if ih < 0 else ih + 1
    inter = iw * ih
    if kind == "union":
        return inter / (a[5] + b[5] - inter)
    return inter / min(a[5], b[5])


def nms(boxes, thresh, kind):
    if len(boxes) == 0:
        return boxes
    boxes = boxes[np.argsort(-boxes[:, 4], kind="stable")]
    keep = []
    alive = np.ones(len(boxes), bool)
    for i in range(len(boxes)):
        if not alive[i]:
            continue
        keep.append(i)
        for k in range(i + 1, len(boxes)):
            if alive[k] and iou(boxes[i], boxes[k], kind) > thresh:
                alive[k] = False
    return boxes[keep]


def refine(boxes, rows, cols, square):
    out = boxes.copy()
    for b in out:
        bw, bh = b[2] - b[0] + 1, b[3] - b[1] + 1
        x1, y1 = F32(b[0] + b[6] * bw), F32(b[1] + b[7] * bh)
        x2, y2 = F32(b[2] + b[8] * bw), F32(b[3] + b[9] * bh)
        if square:
            w, h = x2 - x1 + 1, y2 - y1 + 1
            side = max(w, h)
            x1, y1 = F32(x1 + w * 0.5 - side * 0.5), F32(y1 + h * 0.5 - side * 0.5)
            x2, y2 = side + x1 - 1, side + y1 - 1
        x1, y1, x2, y2 = (round_away(v) for v in (x1, y1, x2, y2))
        b[0], b[1] = max(x1, 0), max(y1, 0)
        b[2], b[3] = min(x2, cols - 1), min(y2, rows - 1)
        b[5] = (b[2] - b[0] + 1) * (b[3] - b[1] + 1)
    return out


def pyramid(rows, cols, min_size):
    s = 20.0 / min_size
    e = F32(min(rows, cols) * s)
    scales = []
    while e > 20:
        scales.append(s)
        e = F32(e * F32(0.709))
        s = s * float(F32(0.709))
    return scales


def crops(img, boxes, size):
    out = np.zeros((len(boxes), size, size), np.uint8)
    for k, b in enumerate(boxes):
        x1, y1, x2, y2 = (int(v) for v in b[:4])
        if x2 < x1 or y2 < y1:
            continue
        out[k] = common.resize(common.pad_crop(img, x1, y1, x2 - x1 + 1, y2 - y1 + 1), size, size)
    return out


class Cascade:
    """pnet(u8 level image) -> (score (h, w), reg (4, h, w)); rnet / onet(u8 crops (n, s, s)) ->
    (scores (n,), regs (n, 4))."""

    def __init__(self, pnet, rnet=None, onet=None):
        self.pnet, self.rnet, self.onet = pnet, rnet, onet

    def stage1(self, img, min_size):
        rows, cols = img.shape
        found = []
        for s in pyramid(rows, cols, min_size):
            level = common.resize(img, int(s * cols), int(s * rows))
            score, reg = self.pnet(level)
            found.append(nms(generate(score, reg, float(F32(s)), 0.6), 0.5, "union"))
        boxes = np.concatenate(found) if found else np.zeros((0, 10))
        return nms(refine(boxes, rows, cols, True), 0.5, "union")

    def stage(self, img, boxes, net, size, thresh):
        boxes = boxes[(boxes[:, 2] >= boxes[:, 0]) & (boxes[:, 3] >= boxes[:, 1])] if len(boxes) else boxes
        if len(boxes) == 0:
            return boxes
        scores, regs = net(crops(img, boxes, size))
        keep = scores > thresh
        out = boxes[keep].copy()
        out[:, 4] = scores[keep]
        out[:, 6:10] = regs[keep]
        return out

    def stage2(self, img, boxes):
        rows, cols = img.shape
        return nms(refine(self.stage(img, boxes, self.rnet, 24, 0.7), rows, cols, True), 0.7, "union")

    def stage3(self, img, boxes):
        rows, cols = img.shape
        return nms(refine(self.stage(img, boxes, self.onet, 48, 0.7), rows, cols, False), 0.7, "min")

    def detect(self, img, min_size):
        return self.stage3(img, self.stage2(img, self.stage1(img, min_size)))


def frame_boxes(boxes, fx, fy, width=FRAME_W, height=FRAME_H):
    """The first two boxes mapped back to frame pixels as the interface does."""
    out = []
    for b in boxes[:2]:
        m = [int(F32(b[0]) / F32(fx) + 0.5), int(F32(b[1]) / F32(fy) + 0.5),
             int(F32(b[2]) / F32(fx) + 0.5), int(F32(b[3]) / F32(fy) + 0.5)]
        m = [max(v, 0) for v in m]
        m[0], m[2] = min(m[0], width), min(m[2], width)
        m[1], m[3] = min(m[1], height), min(m[3], height)
        out.append(m)
    return out
