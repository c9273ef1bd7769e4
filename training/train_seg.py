"""Trains the segmentation network (deepIrisSeg121): class 1 marks the visible iris with the pupil
and its glints, class 0 lids, lashes, sclera and skin. The 8 x 8 class scores are upsampled
bilinearly, as the driver does, before the loss, so the loss sees the mask the driver will use."""

import argparse
import sys

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import common
import eye_data
import nets
import synth_data

NAME = "deepIrisSeg121"


def augment(img, mask, rng):
    img, mask = img.copy(), mask.copy()
    for i in range(len(img)):
        if rng.rand() < 0.5:
            img[i], mask[i] = img[i][:, ::-1], mask[i][:, ::-1]
        if rng.rand() < 0.5:
            g, o = rng.uniform(0.8, 1.2), rng.uniform(-20, 20)
            img[i] = np.clip(img[i].astype(np.float32) * g + o, 0, 255).astype(np.uint8)
    return img, mask


def loss_fn(model, x, mask):
    logits = F.interpolate(model(x), size=mask.shape[1:], mode="bilinear", align_corners=False)
    ce = F.cross_entropy(logits, mask)
    p = torch.softmax(logits, 1)[:, 1]
    m = mask.float()
    dice = 1 - (2 * (p * m).sum((1, 2)) + 1) / (p.sum((1, 2)) + m.sum((1, 2)) + 1)
    return ce + 0.5 * dice.mean()


def train(synth, steps, batch=24, count=6000, seed=2, log=None, lr=2e-3):
    log = log or common.Log(NAME)
    common.setup(seed)
    data = eye_data.cached(synth, common.TRAIN_SEED0, count)
    n = len(data["seg_img"])
    model = nets.build(NAME, seed=0)

    def batch_loss(rng):
        idx = rng.randint(0, n, batch)
        img, mask = augment(data["seg_img"][idx], data["seg_mask"][idx], rng)
        return loss_fn(model, common.to_input(img, 1), torch.from_numpy(mask.astype(np.int64))), ""

    return common.fit(NAME, model, steps, lr, seed, batch_loss, log)


def region_mask(scores, w, h):
    """The driver's mask from the (2, 8, 8) class scores: bilinear to the region size, class 1 wins."""
    up = [cv2.resize(scores[c], (w, h), interpolation=cv2.INTER_LINEAR) for c in range(2)]
    return up[0] < up[1]


def evaluate(synth, net_run, count=300, log=print):
    """net_run(x (1, 121, 121)) -> (2, 8, 8). Mean IoU of the iris class on held-out eyes, with
    the regions cut around the true circle; the masks are compared at 121 x 121."""
    data = eye_data.cached(synth, common.EVAL_SEED0 + 500_000, count, held_out=True, seg_crops=1, jitter=False)
    ious, ious_bg = [], []
    for img, mask in zip(data["seg_img"], data["seg_mask"]):
        pred = region_mask(net_run(common.to_input(img, 1)[0].numpy()), img.shape[1], img.shape[0])
        m = mask > 0
        ious.append((pred & m).sum() / max((pred | m).sum(), 1))
        ious_bg.append((~pred & ~m).sum() / max((~pred | ~m).sum(), 1))
    res = {"crops": len(ious), "iris_iou": float(np.mean(ious)), "mean_iou_2class":
           float((np.mean(ious) + np.mean(ious_bg)) / 2), "iris_iou_p05": float(np.percentile(ious, 5))}
    log("segmentation: %s" % res)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--steps", type=int, default=7000)
    ap.add_argument("--count", type=int, default=6000)
    a = ap.parse_args()
    train(synth_data.Synth(), a.steps, count=a.count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
