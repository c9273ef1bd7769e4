"""Finds the hard samples of the iris box network's fine-tuning set (eye_data.weak_set) for
train_irisbox.finetune_hard: irises the network of --models gives no box with IoU >= 0.5 or a top
score under --low, and images without an iris whose top score passes --high. Writes their indices
to --out (an .npz with "pos" and "neg").

  mine_irisbox.py [--models models] [--out CHECKPOINTS/irisbox_hard.npz] [--jobs 4] [--focus]
                  [--glasses-wide]

--focus mines weak_set with its FOCUS_EYES part, --glasses-wide with its GLASSES_WIDE_EYES part
(the indices then refer to that set).
"""

import argparse
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import common
import eye_data
import runtime
import synth_data
import train_irisbox

_net = None


def _score(args):
    folder, imgs, boxes = args
    global _net
    if _net is None:
        _net = runtime.Net.from_files(os.path.join(folder, train_irisbox.NAME))
    out = []
    for img, (cx, cy, side) in zip(imgs, boxes):
        b, s = _net.run(common.to_input(img, 3)[0].numpy(), [119, 125])
        det = train_irisbox.decode(b, s)
        iou = -1.0
        if side > 0:
            k = 640.0 / eye_data.IN_W
            gt = (max((cx - side / 2) * k, 0), max((cy - side / 2) * k, 0), min((cx + side / 2) * k, 639),
                  min((cy + side / 2) * k, 479))
            iou = 0.0 if det is None else train_irisbox.box_iou(det, gt)
        out.append((float(s[:, 1].max()), iou))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", default=os.path.join(os.path.dirname(common.HERE), "models"))
    ap.add_argument("--out", default=os.path.join(common.CHECKPOINTS, "irisbox_hard.npz"))
    ap.add_argument("--low", type=float, default=0.85)
    ap.add_argument("--high", type=float, default=0.3)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--focus", action="store_true", help="mine weak_set with its FOCUS_EYES part")
    ap.add_argument("--glasses-wide", action="store_true", help="mine weak_set with its GLASSES_WIDE_EYES part")
    a = ap.parse_args()
    (imgs, boxes), _ = eye_data.weak_set(synth_data.Synth(), ("box_img", "box"), focus=a.focus,
                                         glasses_wide=a.glasses_wide)
    chunks = np.array_split(np.arange(len(boxes)), a.jobs * 8)
    with ProcessPoolExecutor(a.jobs) as ex:
        res = [r for part in ex.map(_score, [(a.models, imgs[c], boxes[c]) for c in chunks]) for r in part]
    top = np.array([r[0] for r in res])
    iou = np.array([r[1] for r in res])
    has = boxes[:, 2] > 0
    pos = np.nonzero(has & ((iou < 0.5) | (top < a.low)))[0]
    neg = np.nonzero(~has & (top > a.high))[0]
    np.savez(a.out, pos=pos, neg=neg, top=top, iou=iou)
    print("%d images: %d hard irises (of %d), %d hard images without an iris (of %d)" % (
        len(boxes), len(pos), has.sum(), len(neg), (~has).sum()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
