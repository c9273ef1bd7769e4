"""Draws what the exported networks see on held-out synthetic samples, through our runtime:

  pictures.py [--models DIR] [--out DIR] [--stress]

irisbox.jpg: eye images with the true iris box (green) and the detector's box (red);
segmentation.jpg: driver regions with the iris class outlined (red) and the visible iris (green);
cascade.jpg: detection images with the last stage's eye boxes (red) and the iris centres (green).
--stress: stress-<variety>.jpg for every widened variety of synth, a contact sheet of its held-out
images with all three drawings: eye images with their boxes, driver regions with their masks
and, for the varieties frames have, detection images with their eye boxes.
"""

import argparse
import os
import sys

import cv2
import numpy as np

import common
import eye_data
import runtime
import synth_data
import train_cascade
import train_irisbox
import train_seg

GREEN, RED = (60, 200, 60), (40, 40, 230)


def grid(tiles, cols):
    rows = [np.hstack(tiles[i:i + cols]) for i in range(0, len(tiles), cols)]
    return np.vstack(rows)


def irisbox(synth, net, count=12, seeds=None, params=None, cols=4):
    if seeds is None:
        seeds = np.arange(common.EVAL_SEED0 + 3_000_000, common.EVAL_SEED0 + 3_000_000 + count, dtype=np.uint64)
    imgs, _, labs = synth.eyes(seeds, eye_data.identities(seeds, True), params=params)
    tiles = []
    for img, lab in zip(imgs, labs):
        out = cv2.cvtColor(img, cv2.COLOR_GRAY2BGR)
        if lab[synth_data.L_HAS_EYE] > 0.5 and lab[synth_data.L_CLOSED] < 0.5:
            ix, iy, ir = lab[synth_data.L_IRIS:synth_data.L_IRIS + 3]
            h = ir * eye_data.BOX_SCALE
            cv2.rectangle(out, (int(ix - h), int(iy - h)), (int(ix + h), int(iy + h)), GREEN, 3)
        x = common.to_input(common.resize(img, eye_data.IN_W, eye_data.IN_H), 3)[0].numpy()
        det = train_irisbox.decode(*net.run(x, [119, 125]))
        if det is not None:
            cv2.rectangle(out, det[:2], det[2:], RED, 3)
        tiles.append(cv2.resize(out, (240, 180), interpolation=cv2.INTER_AREA))
    return grid(tiles, cols)


def segmentation(synth, net, count=24, size=160, seeds=None, params=None, keep=12, cols=6):
    if seeds is None:
        seeds = np.arange(common.EVAL_SEED0 + 3_100_000, common.EVAL_SEED0 + 3_100_000 + count, dtype=np.uint64)
    imgs, vis, _, _, labs = synth.eyes_with_masks(seeds, eye_data.identities(seeds, True), params=params,
                                                  pupil_reflection=False)
    tiles = []
    for img, v, lab in zip(imgs, vis, labs):
        region = train_seg.true_region(lab)
        if region is None:
            continue
        x0, y0, x1, y1 = region
        crop, pred = train_seg.predict_region(lambda x: net.run(x, [127])[0], img, region)
        out = cv2.cvtColor(crop, cv2.COLOR_GRAY2BGR)
        for mask, colour in ((v[y0:y1 + 1, x0:x1 + 1] > 0, GREEN), (pred > 0, RED)):
            contours, _ = cv2.findContours(mask.astype(np.uint8), cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
            cv2.drawContours(out, contours, -1, colour, 2)
        tiles.append(cv2.resize(out, (size, size), interpolation=cv2.INTER_AREA))
    while len(tiles) < keep:
        tiles.append(np.zeros((size, size, 3), np.uint8))
    return grid(tiles[:keep], cols)


def cascade_picture(synth, nets_rt, count=4, variety=0, width=400):
    if variety:
        # The first frames of the variety's held-out set (train_cascade.evaluate).
        imgs, labs = train_cascade.render_frames(synth, common.EVAL_SEED0 + 1_000_000 * variety, count, True,
                                                 variety=variety)
    else:
        imgs, labs = train_cascade.cached_frames(synth, common.EVAL_SEED0, 200, held_out=True)
    casc = train_cascade.runtime_stage_fns(nets_rt)
    tiles = []
    for img, lab in zip(imgs[:count], labs[:count]):
        out = cv2.cvtColor(img, cv2.COLOR_GRAY2BGR)
        for b in casc.detect(img, train_cascade.MIN_SIZE)[:2]:
            cv2.rectangle(out, (int(b[0]), int(b[1])), (int(b[2]), int(b[3])), RED, 4)
        for o in (synth_data.F_EYE0, synth_data.F_EYE1):
            e = lab[o:o + synth_data.EYE_LABELS]
            if e[synth_data.L_HAS_EYE] > 0.5:
                c = (int(e[synth_data.L_IRIS] * train_cascade.FX), int(e[synth_data.L_IRIS + 1] * train_cascade.FY))
                cv2.circle(out, c, 10, GREEN, -1)
        scale = width / out.shape[1]
        tiles.append(cv2.resize(out, (width, int(out.shape[0] * scale)), interpolation=cv2.INTER_AREA))
    return grid(tiles, 2)


FRAME_VARIETIES = ("wide", "eyebrow", "makeup", "low-contrast", "soft", "off-centre", "glasses", "bright-face",
                   "tilt", "hair")


def stress_sheet(synth, variety, net):
    """Eight eye images with their boxes, six driver regions with their masks and, where frames
    have the variety, two detection images with their eye boxes, 960 pixels wide."""
    v = synth_data.VARIETY[variety]
    first = eye_data.STRESS_SEED0 + 100_000 * v + 90_000
    seeds = np.arange(first, first + 8, dtype=np.uint64)
    params = synth.params(variety=v)
    parts = []
    if variety not in ("tilt", "hair"):
        parts.append(irisbox(synth, net("RFB_Final_onnx"), seeds=seeds, params=params, cols=4))
        parts.append(segmentation(synth, net("deepIrisSeg121"), seeds=seeds + 10, params=params, keep=6,
                                  cols=6))
    if variety in FRAME_VARIETIES:
        parts.append(cascade_picture(synth, {n: net(n) for n in ("pnet", "rnet", "onet")}, count=2, variety=v,
                                     width=480))
    return np.vstack(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", default=os.path.join(os.path.dirname(common.HERE), "models"))
    ap.add_argument("--out", default=".")
    ap.add_argument("--stress", action="store_true", help="also a sheet per widened variety")
    a = ap.parse_args()
    synth = synth_data.Synth()
    net = lambda n: runtime.Net.from_files(os.path.join(a.models, n))  # noqa: E731
    os.makedirs(a.out, exist_ok=True)
    save = lambda name, img: cv2.imwrite(os.path.join(a.out, name), img, [cv2.IMWRITE_JPEG_QUALITY, 85])  # noqa: E731
    for variety in synth_data.VARIETIES[1:] if a.stress else ():
        save("stress-%s.jpg" % variety, stress_sheet(synth, variety, net))
    save("irisbox.jpg", irisbox(synth, net("RFB_Final_onnx")))
    save("segmentation.jpg", segmentation(synth, net("deepIrisSeg121")))
    save("cascade.jpg", cascade_picture(synth, {n: net(n) for n in ("pnet", "rnet", "onet")}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
