"""Trains the eye cascade (pnet, rnet, onet) on synthetic camera frames.

Every frame is reduced to the detection image the interface makes (the frame squeezed horizontally
by two, 320 x 359 for the camera). An eye's target is the square, in detection pixels, centred on
the iris whose side is the eye's width times the column factor (the lid opening fills it across).
Each stage learns on crops at its input size: positives (IoU >= 0.65 with a target), part boxes
(0.4 .. 0.65, regression only) and negatives (< 0.3). P sees jittered random crops; R and O learn
on what the earlier stages propose on training frames, topped up with random crops. Regression
targets are the corner offsets in units of the box width and height, as the refinement applies
them.
"""

import argparse
import math
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import torch
import torch.nn.functional as F

import blob_loader
import cascade
import common
import export
import nets
import runtime
import synth_data

FX, FY, DET_W, DET_H, MIN_SIZE = cascade.detection_geometry()
STAGE_SIZE = {"pnet": 20, "rnet": 24, "onet": 48}


# ---------------------------------------------------------------------------------------------
# Frames


def targets_of(lab):
    """The frame's eye targets in detection pixels: rows (x1, y1, x2, y2) inclusive, the box
    midpoint on the iris centre."""
    out = []
    for off in (synth_data.F_EYE0, synth_data.F_EYE1):
        e = lab[off:off + synth_data.EYE_LABELS]
        if e[synth_data.L_HAS_EYE] < 0.5:
            continue
        cx, cy = e[synth_data.L_IRIS] * FX, e[synth_data.L_IRIS + 1] * FY
        side = e[synth_data.L_EYE_BOX + 2] * FX
        h = (side - 1) / 2
        out.append((cx - h, cy - h, cx + h, cy + h))
    return np.array(out, np.float64).reshape(-1, 4)


def render_frames(synth, first_seed, count, held_out=False, threads=4, variety=0):
    """Detection images and labels of count frames from first_seed on. A widened variety
    (synth_data.VARIETY) always shows a person with both eyes in the frame."""
    params = None
    if variety:
        params = synth.frame_params(person=1, out_chance=0.0)
        params.eye[0].variety = variety

    def one(k):
        seed = first_seed + k
        ident = (common.EVAL_ID0 + seed % 10000) if held_out else seed % common.TRAIN_IDS
        img, lab = synth.frame(seed, ident, params)
        return common.resize(img, DET_W, DET_H), lab

    with ThreadPoolExecutor(min(threads, synth_data.MAX_THREADS)) as ex:
        res = list(ex.map(one, range(count)))
    return np.stack([r[0] for r in res]), np.stack([r[1] for r in res])


def cached_frames(synth, first_seed, count, held_out=False, variety=0):
    os.makedirs(common.DATA_CACHE, exist_ok=True)
    tag = "_v%d" % variety if variety else ""
    path = os.path.join(common.DATA_CACHE, "frames_%d_%d_%d%s.npz" % (first_seed, count, int(held_out), tag))
    if os.path.exists(path):
        with np.load(path) as z:
            return z["img"], z["lab"]
    img, lab = render_frames(synth, first_seed, count, held_out, variety=variety)
    common.save_arrays(path, img=img, lab=lab)
    return img, lab


# ---------------------------------------------------------------------------------------------
# Samples


def box_iou(box, gts):
    """IoU of one (x1, y1, x2, y2) inclusive box with each target."""
    if len(gts) == 0:
        return np.zeros(0)
    iw = np.clip(np.minimum(box[2], gts[:, 2]) - np.maximum(box[0], gts[:, 0]) + 1, 0, None)
    ih = np.clip(np.minimum(box[3], gts[:, 3]) - np.maximum(box[1], gts[:, 1]) + 1, 0, None)
    inter = iw * ih
    area = lambda b: (b[..., 2] - b[..., 0] + 1) * (b[..., 3] - b[..., 1] + 1)  # noqa: E731
    return inter / (area(box) + area(gts) - inter)


def regression(box, gt):
    bw, bh = box[2] - box[0] + 1, box[3] - box[1] + 1
    return [(gt[0] - box[0]) / bw, (gt[1] - box[1]) / bh, (gt[2] - box[2]) / bw, (gt[3] - box[3]) / bh]


FULL = (0, 0, DET_W - 1, DET_H - 1)


def fitted(gt, bounds=FULL, margin=0.0):
    """The box to regress to for the last stage, whose box is clamped to the image without
    squaring: where the target leaves the image it is narrowed symmetrically about its centre, so
    that clamping does not move the centre. With margin, a side that the image cuts is then put
    margin of the target's side beyond the image (at most as far as the target reaches): a side
    learned exactly on the border comes out inside about half the time, and every such error
    moves the clamped box's centre inwards, while one beyond the border is clamped away."""
    cx, cy = (gt[0] + gt[2]) / 2, (gt[1] + gt[3]) / 2
    hx = max(min((gt[2] - gt[0]) / 2, cx - bounds[0], bounds[2] - cx), 0)
    hy = max(min((gt[3] - gt[1]) / 2, cy - bounds[1], bounds[3] - cy), 0)
    box = [cx - hx, cy - hy, cx + hx, cy + hy]
    if margin:
        for lo, hi, side in ((0, 2, gt[2] - gt[0] + 1), (1, 3, gt[3] - gt[1] + 1)):
            if gt[lo] < bounds[lo] and box[lo] <= bounds[lo]:
                box[lo] -= min(margin * side, bounds[lo] - gt[lo])
            if gt[hi] > bounds[hi] and box[hi] >= bounds[hi]:
                box[hi] += min(margin * side, gt[hi] - bounds[hi])
    return tuple(box)


def clip(gts, bounds):
    out = gts.copy()
    out[:, 0] = np.maximum(out[:, 0], bounds[0])
    out[:, 1] = np.maximum(out[:, 1], bounds[1])
    out[:, 2] = np.minimum(out[:, 2], bounds[2])
    out[:, 3] = np.minimum(out[:, 3], bounds[3])
    return out


def label(box, gts, reported=None, fit=False, bounds=FULL, margin=0.0, pos_iou=0.65):
    """(class, regression): 1 positive (overlap pos_iou or more), 0 negative, -1 part; None when
    between 0.3 and 0.4. The overlap is taken with the targets' parts inside the image; fit and
    margin as in fitted()."""
    ov = box_iou(np.asarray(box, np.float64), clip(gts, bounds)) if len(gts) else np.zeros(0)
    best = int(ov.argmax()) if len(ov) else -1
    o = ov[best] if len(ov) else 0.0
    ref = reported if reported is not None else box
    if o >= 0.4:
        target = fitted(gts[best], bounds, margin) if fit else gts[best]
        return (1 if o >= pos_iou else -1), regression(ref, target)
    if o < 0.3:
        return 0, [0, 0, 0, 0]
    return None


class RandomCrops:
    """Random square crops of the detection images around the targets and anywhere. For the later
    stages the boxes are clamped to the image as the refinement clamps the boxes they get (so boxes
    at the border give stretched crops); the last stage also sees eyes cut by a made-up border,
    because eyes that leave the image are rare in the frames but must keep their centres. With
    inside, a first-stage crop that reaches beyond the image is moved back into it whole: the
    first stage slides its window over the image only, so an eye cut by the border meets it in
    windows shifted inwards, never in a window padded beyond the image. pos_iou: see label()."""

    def __init__(self, imgs, gts, size, rng, pnet_shift=False, fit=False, margin=0.0, inside=False, pos_iou=0.65):
        self.imgs, self.gts, self.size, self.rng, self.pnet_shift = imgs, gts, size, rng, pnet_shift
        self.fit, self.margin, self.inside, self.pos_iou = fit, margin, inside, pos_iou
        self.clamp = not pnet_shift

    def virtual_bounds(self, g):
        """Image bounds with one side moved inside the eye's square, the centre kept inside."""
        rng = self.rng
        cx, cy, half = (g[0] + g[2]) / 2, (g[1] + g[3]) / 2, (g[2] - g[0]) / 2
        d = rng.uniform(0.3, 0.95) * half
        b = list(FULL)
        side = rng.randint(4)
        if side == 0:
            b[0] = max(b[0], int(math.ceil(cx - d)))
        elif side == 1:
            b[2] = min(b[2], int(math.floor(cx + d)))
        elif side == 2:
            b[1] = max(b[1], int(math.ceil(cy - d)))
        else:
            b[3] = min(b[3], int(math.floor(cy + d)))
        return tuple(b)

    def sample(self, kind):
        rng = self.rng
        while True:
            f = rng.randint(len(self.imgs))
            gts = self.gts[f]
            bounds = FULL
            if kind != 0 and len(gts) == 0:
                continue
            if kind == 0 and (len(gts) == 0 or rng.rand() < 0.5):
                side = int(math.exp(rng.uniform(math.log(30), math.log(260))))
                x1, y1 = rng.randint(-side // 4, DET_W - side * 3 // 4), rng.randint(-side // 4, DET_H - side * 3 // 4)
            else:
                g = gts[rng.randint(len(gts))]
                if kind != 0 and self.fit and rng.rand() < 0.2:
                    bounds = self.virtual_bounds(g)
                gs = g[2] - g[0] + 1
                spread = {1: 0.12, -1: 0.3, 0: 0.9}[kind]
                side = max(12, int(round(gs * math.exp(rng.uniform(-0.3, 0.3) if kind else rng.uniform(-0.7, 0.7)))))
                cx = (g[0] + g[2]) / 2 + rng.uniform(-spread, spread) * gs
                cy = (g[1] + g[3]) / 2 + rng.uniform(-spread, spread) * gs
                x1, y1 = int(round(cx - (side - 1) / 2)), int(round(cy - (side - 1) / 2))
            if self.inside and side <= min(DET_W, DET_H):
                x1, y1 = min(max(x1, 0), DET_W - side), min(max(y1, 0), DET_H - side)
            box = (x1, y1, x1 + side - 1, y1 + side - 1)
            if self.clamp:
                box = (max(box[0], bounds[0]), max(box[1], bounds[1]), min(box[2], bounds[2]), min(box[3], bounds[3]))
                if box[2] - box[0] < 8 or box[3] - box[1] < 8:
                    continue
            # The first stage reports a cell's box one level pixel right of and below its window.
            rep = None
            if self.pnet_shift:
                d = side / 20.0
                rep = (x1 + d, y1 + d, x1 + side - 1 + d, y1 + side - 1 + d)
            lab = label(box, gts, rep, self.fit, bounds, self.margin, self.pos_iou)
            if lab is None or lab[0] != kind:
                continue
            bw, bh = box[2] - box[0] + 1, box[3] - box[1] + 1
            crop = common.resize(common.pad_crop(self.imgs[f], box[0], box[1], bw, bh), self.size, self.size)
            return crop, lab

    def batch(self, n, mix=(0.3, 0.2, 0.5)):
        kinds = self.rng.choice([1, -1, 0], size=n, p=mix)
        out = [self.sample(k) for k in kinds]
        return np.stack([o[0] for o in out]), np.array([o[1][0] for o in out]), np.array([o[1][1] for o in out],
                                                                                          np.float32)


# ---------------------------------------------------------------------------------------------
# Networks behind the cascade callbacks


def torch_stage_fns(pnet, rnet=None, onet=None):
    def p(level):
        with torch.no_grad():
            s, r = pnet(common.to_input(level, 3))
        return torch.sigmoid(s)[0, 0].numpy(), r[0].numpy()

    def staged(net):
        def run(c):
            with torch.no_grad():
                outs = [net(common.to_input(c[i:i + 256], 3)) for i in range(0, len(c), 256)]
            s = torch.cat([o[0] for o in outs])
            r = torch.cat([o[1] for o in outs])
            return torch.sigmoid(s)[:, 0].numpy(), r.numpy()
        return run

    return cascade.Cascade(p, staged(rnet) if rnet else None, staged(onet) if onet else None)


def proposals(casc, img, stage, limit_per_frame=40):
    """The boxes the stages before stage pass on for one detection image, the first
    limit_per_frame of them."""
    boxes = casc.stage1(img, MIN_SIZE)
    if stage == "onet":
        boxes = casc.stage2(img, boxes)
    return boxes[(boxes[:, 2] >= boxes[:, 0]) & (boxes[:, 3] >= boxes[:, 1])][:limit_per_frame]


class ShiftedProposals:
    """What the stages before stage pass on for some training frames, each box drawn again moved
    by a random part of its side, more across than down, and labelled where it lands. The
    detection image is squeezed across by two, so a detection pixel of sideways error is two frame
    pixels; the installed cascade's misses are boxes left that far off sideways, which the stage
    has to learn to move back."""

    def __init__(self, casc, imgs, gts, frames, stage, rng, shift, limit_per_frame=40, margin=0.0, pos_iou=0.65):
        self.imgs, self.gts, self.stage, self.rng, self.shift = imgs, gts, stage, rng, shift
        self.margin, self.pos_iou = margin, pos_iou
        self.boxes = [(f, b[:4].astype(int)) for f in frames
                      for b in proposals(casc, imgs[f], stage, limit_per_frame)]

    def sample(self):
        rng = self.rng
        while True:
            f, b = self.boxes[rng.randint(len(self.boxes))]
            dx = int(round(rng.uniform(-self.shift[0], self.shift[0]) * (b[2] - b[0] + 1)))
            dy = int(round(rng.uniform(-self.shift[1], self.shift[1]) * (b[3] - b[1] + 1)))
            # Clamped to the image, as the refinement clamps the boxes the stage gets.
            box = (max(b[0] + dx, 0), max(b[1] + dy, 0), min(b[2] + dx, DET_W - 1), min(b[3] + dy, DET_H - 1))
            if box[2] - box[0] < 8 or box[3] - box[1] < 8:
                continue
            lab = label(box, self.gts[f], fit=self.stage == "onet", margin=self.margin, pos_iou=self.pos_iou)
            if lab is not None:
                return cascade.crops(self.imgs[f], [box], STAGE_SIZE[self.stage])[0], lab

    def batch(self, n):
        out = [self.sample() for _ in range(n)]
        return (np.stack([o[0] for o in out]), np.array([o[1][0] for o in out], np.int64),
                np.array([o[1][1] for o in out], np.float32))


def mine(casc, imgs, gts, stage, size, limit_per_frame=40):
    """Proposal crops of the earlier stages on the training frames, labelled against the targets."""
    crops_out, cls_out, reg_out = [], [], []
    for img, g in zip(imgs, gts):
        boxes = proposals(casc, img, stage, limit_per_frame)
        if len(boxes) == 0:
            continue
        cs = cascade.crops(img, boxes, size)
        for c, b in zip(cs, boxes):
            lab = label(b[:4], g, fit=stage == "onet")
            if lab is None:
                continue
            crops_out.append(c)
            cls_out.append(lab[0])
            reg_out.append(lab[1])
    return np.array(crops_out).reshape(-1, size, size), np.array(cls_out, np.int64), np.array(reg_out, np.float32).reshape(-1, 4)


# ---------------------------------------------------------------------------------------------
# Training


def centre_loss(r, t, reduction="mean"):
    """Smooth L1 of the error of a box's centre in units of its side, the sideways part doubled
    because a detection pixel across is two frame pixels; blind to the box's size. reduction
    "none" gives one term per box."""
    ex = (r[:, 0] + r[:, 2] - t[:, 0] - t[:, 2]) * 0.5
    ey = (r[:, 1] + r[:, 3] - t[:, 1] - t[:, 3]) * 0.5
    loss = F.smooth_l1_loss(torch.stack([2 * ex, ey], 1), torch.zeros(len(r), 2), beta=0.02, reduction="none")
    return loss.mean() if reduction == "mean" else loss.mean(1)


def stage_loss(model, img, cls, reg, reg_weight, centre_weight=0.0, reg_hard=1.0, part_weight=1.0):
    """reg_hard below 1 keeps only that share of the positives' regression terms, those whose box
    is worst (the part boxes keep theirs): the mean error is small long before the tail of
    off-centre boxes is. part_weight scales the part boxes' regression terms, whose large moves
    the last stage rarely has to make on the boxes the stage before it passes on."""
    s, r = model(common.to_input(img, 3))
    s, r = s.reshape(len(img)), r.reshape(len(img), 4)
    cls_t = torch.from_numpy(cls)
    has_cls = cls_t >= 0
    closs = F.binary_cross_entropy_with_logits(s[has_cls], cls_t[has_cls].float(), reduction="none")
    # Online hard example mining: the hardest 70 % of the classification terms.
    k = max(1, int(len(closs) * 0.7))
    closs = closs.topk(k).values.mean()
    has_reg = cls_t != 0
    rloss = r.sum() * 0
    if has_reg.any():
        t = torch.from_numpy(reg)[has_reg]
        per = F.smooth_l1_loss(r[has_reg], t, beta=0.05, reduction="none").mean(1)
        if centre_weight:
            per = per + centre_weight * centre_loss(r[has_reg], t, reduction="none")
        pos = cls_t[has_reg] == 1
        if part_weight != 1.0:
            per = torch.where(pos, per, per * part_weight)
        if reg_hard < 1.0 and pos.any():
            hard = per[pos].topk(max(1, int(pos.sum().item() * reg_hard))).values
            per = torch.cat([hard, per[~pos]])
        rloss = per.mean()
    return closs + reg_weight * rloss, closs.item(), rloss.item()


def augment(img, rng):
    img = img.copy()
    for i in range(len(img)):
        if rng.rand() < 0.5:
            g, o = rng.uniform(0.75, 1.25), rng.uniform(-25, 25)
            img[i] = np.clip(img[i].astype(np.float32) * g + o, 0, 255).astype(np.uint8)
    return img


def train_stage(name, frames, steps, batch, lr, reg_weight, seed, log, mined=None, mined_share=0.6,
                mix=(0.3, 0.2, 0.5), warm=False, hard=None, hard_share=0.0, suffix="_wide", init_from=None,
                shifted=None, centre_weight=0.0, border_margin=0.0, keep_every=0, reg_hard=1.0, part_weight=1.0,
                fresh=False, inside=False, pos_iou=0.65):
    """warm: start from the installed network's weights instead of fresh ones, checkpoint
    <name><suffix>; with fresh as well, from fresh weights under that checkpoint's name. hard:
    further mined crops (e.g. the proposals the earlier stages pass on that are not eyes) that
    take hard_share of every batch. shifted: a ShiftedProposals that takes the place of mined.
    centre_weight: the weight of centre_loss within the regression.
    border_margin: the last stage's margin beyond the image for the random crops (fitted()).
    keep_every: see common.fit. reg_hard, part_weight: see stage_loss. inside: see RandomCrops.
    pos_iou: see label()."""
    common.setup(seed)
    imgs, gts = frames
    model = blob_loader.load(name) if warm and not fresh else nets.build(name, seed=0)
    rc = RandomCrops(imgs, gts, STAGE_SIZE[name], np.random.RandomState(seed), pnet_shift=name == "pnet",
                     fit=name == "onet", margin=border_margin, inside=inside, pos_iou=pos_iou)

    def batch_loss(rng):
        nh = int(batch * hard_share) if hard is not None and len(hard[0]) else 0
        if nh:
            hidx = rng.randint(0, len(hard[0]), nh)
            img, cls, reg = batch_of(rng, batch - nh)
            img = np.concatenate([hard[0][hidx], img])
            cls = np.concatenate([hard[1][hidx], cls])
            reg = np.concatenate([hard[2][hidx], reg])
        else:
            img, cls, reg = batch_of(rng, batch)
        loss, cl, rl = stage_loss(model, augment(img, rng), cls, reg.astype(np.float32), reg_weight, centre_weight,
                                  reg_hard, part_weight)
        return loss, "cls %.4f reg %.5f" % (cl, rl)

    def batch_of(rng, batch):
        if shifted is not None:
            nm = int(batch * mined_share)
            si, scl, srg = shifted.batch(nm)
            ri, rcl, rrg = rc.batch(batch - nm, mix)
            return np.concatenate([si, ri]), np.concatenate([scl, rcl]), np.concatenate([srg, rrg])
        if mined is not None and len(mined[0]):
            nm = int(batch * mined_share)
            idx = rng.randint(0, len(mined[0]), nm)
            ri, rcl, rrg = rc.batch(batch - nm, mix)
            img = np.concatenate([mined[0][idx], ri])
            cls = np.concatenate([mined[1][idx], rcl])
            reg = np.concatenate([mined[2][idx], rrg])
        else:
            img, cls, reg = rc.batch(batch, mix)
        return img, cls, reg

    return common.fit(name + (suffix if warm else ""), model, steps, lr, seed, batch_loss, log, log_every=100,
                      checkpoint_every=500 if init_from is None else 250, init_from=init_from,
                      keep_every=keep_every)


def load_frames(synth, count):
    imgs, labs = cached_frames(synth, common.TRAIN_SEED0, count)
    return imgs, [targets_of(lab) for lab in labs]


def train(synth, steps=(4000, 3000, 7500), frames=1200, mine_frames=None, log=None, seed=3):
    """The three stages in turn; R and O also learn on the proposals of the stages before them on
    the first mine_frames training frames (all by default)."""
    log = log or common.Log("cascade")
    data = load_frames(synth, frames)
    mine_frames = mine_frames or frames
    pnet = train_stage("pnet", data, steps[0], 256, 3e-3, 0.5, seed, log)
    casc = torch_stage_fns(pnet)
    mined = mine(casc, data[0][:mine_frames], data[1][:mine_frames], "rnet", 24)
    log("rnet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    rnet = train_stage("rnet", data, steps[1], 256, 2e-3, 0.5, seed + 1, log, mined)
    casc = torch_stage_fns(pnet, rnet)
    mined = mine(casc, data[0][:mine_frames], data[1][:mine_frames], "onet", 48)
    log("onet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    # The last stage sets the box centres: most of its batch goes to positives and part boxes.
    onet = train_stage("onet", data, steps[2], 128, 2e-3, 3.0, seed + 2, log, mined, mined_share=0.3,
                       mix=(0.45, 0.25, 0.3))
    return pnet, rnet, onet


# Frames of the widened varieties for fine-tuning: (variety, count), seeds from WIDE_SEED0 on, one
# block of 100000 seeds per entry, all within the training range.
WIDE_SEED0 = common.TRAIN_SEED0 + 400_000
WIDE_FRAMES = (("wide", 1600), ("bright-face", 400), ("glasses", 150), ("tilt", 150), ("hair", 150),
               ("off-centre", 150), ("soft", 150), ("eyebrow", 150), ("makeup", 150), ("low-contrast", 150))


def load_wide_frames(synth, standard=1200, wide=WIDE_FRAMES):
    """The standard training frames followed by those of the widened varieties."""
    imgs, labs = [cached_frames(synth, common.TRAIN_SEED0, standard)[0]], [cached_frames(synth, common.TRAIN_SEED0,
                                                                                          standard)[1]]
    for k, (name, count) in enumerate(wide):
        i, lab = cached_frames(synth, WIDE_SEED0 + 100_000 * k, count, variety=synth_data.VARIETY[name])
        imgs.append(i)
        labs.append(lab)
    labs = np.concatenate(labs)
    return np.concatenate(imgs), [targets_of(lab) for lab in labs]


def finetune(synth, steps=(2000, 2000, 3000), lrs=(1e-3, 7e-4, 7e-4), mine_frames=2400, log=None, seed=13):
    """The three stages from the installed weights, at lower rates, on the standard and the
    widened frames; R and O learn on the proposals of the fine-tuned stages before them on an
    even spread of mine_frames of those frames."""
    log = log or common.Log("cascade-finetune")
    data = load_wide_frames(synth)
    log("fine-tuning on %d frames" % len(data[0]))
    pick = np.linspace(0, len(data[0]) - 1, min(mine_frames, len(data[0]))).astype(int)
    mine_imgs, mine_gts = data[0][pick], [data[1][i] for i in pick]
    pnet = train_stage("pnet", data, steps[0], 256, lrs[0], 0.5, seed, log, warm=True)
    mined = mine(torch_stage_fns(pnet), mine_imgs, mine_gts, "rnet", 24)
    log("rnet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    rnet = train_stage("rnet", data, steps[1], 256, lrs[1], 0.5, seed + 1, log, mined, warm=True)
    mined = mine(torch_stage_fns(pnet, rnet), mine_imgs, mine_gts, "onet", 48)
    log("onet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    onet = train_stage("onet", data, steps[2], 128, lrs[2], 3.0, seed + 2, log, mined, mined_share=0.3,
                       mix=(0.45, 0.25, 0.3), warm=True)
    return pnet, rnet, onet


# Further frames of the varieties the fine-tuned cascade was still weakest on, for a second
# fine-tuning run (finetune_weak): seeds in the blocks after those of WIDE_FRAMES.
WEAK_FRAMES = (("glasses", 600), ("bright-face", 500), ("wide", 400), ("off-centre", 400), ("hair", 300))


def negatives_of(mined):
    """The negatives and part boxes of mined crops: the proposals that are not eyes or are off."""
    keep = mined[1] != 1
    return mined[0][keep], mined[1][keep], mined[2][keep]


def finetune_weak(synth, steps=(1500, 1500, 2500), lrs=(1e-3, 7e-4, 7e-4), log=None, seed=23,
                  hard_share=(0.0, 0.1, 0.1)):
    """A second fine-tuning run from the installed weights on the standard, the widened and the
    WEAK_FRAMES frames. R and O learn on the proposals of the fine-tuned stages before them on
    every frame; the proposals among them that are not eyes or are off also get a fixed share of
    every batch (hard_share), against the boxes not on an eye the installed cascade reported on
    glasses and off-centre frames (in the installed run P passed 2027 such negatives to R, R passed
    none to O). Checkpoints <name>_weak."""
    log = log or common.Log("cascade-weak")
    data = load_wide_frames(synth, wide=WIDE_FRAMES + WEAK_FRAMES)
    log("fine-tuning on %d frames" % len(data[0]))
    pnet = train_stage("pnet", data, steps[0], 256, lrs[0], 0.5, seed, log, warm=True, suffix="_weak")
    mined = mine(torch_stage_fns(pnet), data[0], data[1], "rnet", 24)
    log("rnet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    rnet = train_stage("rnet", data, steps[1], 256, lrs[1], 0.5, seed + 1, log, mined, warm=True, suffix="_weak",
                       hard=negatives_of(mined), hard_share=hard_share[1])
    mined = mine(torch_stage_fns(pnet, rnet), data[0], data[1], "onet", 48)
    log("onet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    onet = train_stage("onet", data, steps[2], 128, lrs[2], 3.0, seed + 2, log, mined, mined_share=0.3,
                       mix=(0.45, 0.25, 0.3), warm=True, suffix="_weak", hard=negatives_of(mined),
                       hard_share=hard_share[2])
    return pnet, rnet, onet


def refine_weak_onet(synth, steps=1500, lr=3e-4, reg_weight=5.0, log=None, seed=33, init_from="onet_weak",
                     suffix="_weak2", mined_share=0.3):
    """A further run of the last stage from the checkpoint init_from (by default the
    finetune_weak() one), at a lower rate and with more weight on the box regression (its misses
    are eyes whose box centre lies just beyond the tolerance), on the proposals of pnet_weak and
    rnet_weak (mined_share of every batch). Checkpoint onet<suffix>."""
    log = log or common.Log("cascade-weak-onet")
    data = load_wide_frames(synth, wide=WIDE_FRAMES + WEAK_FRAMES)
    pnet = blob_loader.load("pnet")
    rnet = blob_loader.load("rnet")
    common.load_checkpoint("pnet_weak", pnet)
    common.load_checkpoint("rnet_weak", rnet)
    pnet.eval()
    rnet.eval()
    mined = mine(torch_stage_fns(pnet, rnet), data[0], data[1], "onet", 48)
    log("onet proposals: %d (pos %d, part %d, neg %d)" % (len(mined[1]), (mined[1] == 1).sum(),
                                                          (mined[1] == -1).sum(), (mined[1] == 0).sum()))
    return train_stage("onet", data, steps, 128, lr, reg_weight, seed, log, mined, mined_share=mined_share,
                       mix=(0.45, 0.25, 0.3), warm=True, suffix=suffix, init_from=init_from)


# Frames of the varieties whose eyes the installed cascade still misses or places beyond the
# tolerance, for refine_centres(): one block of 100000 seeds per entry from CENTRE_SEED0 on, clear
# of the blocks above and of the eye images' (eye_data.WIDE_SEED0).
CENTRE_SEED0 = common.TRAIN_SEED0 + 8_000_000
CENTRE_FRAMES = (("bright-face", 600), ("glasses", 600), ("wide", 600), ("off-centre", 600), ("hair", 600),
                 ("glasses", 400), ("wide", 400), ("bright-face", 400))


# Further frames of the varieties whose eyes the cascade refined on CENTRE_FRAMES still misses:
# eyes the first stage proposes nothing on (glasses, off-centre, wide, hair) and centres the last
# stage leaves beyond the tolerance (wide, bright-face, glasses, off-centre), in the blocks after
# those of CENTRE_FRAMES.
MISSED_FRAMES = (("wide", 800), ("bright-face", 600), ("glasses", 600), ("off-centre", 600), ("hair", 400))

# As many frames again of the same varieties, in the blocks after those of MISSED_FRAMES, for an O
# whose remaining misses are centres a pixel or two of its input off on the widest boxes, where
# one more training eye of a kind counts.
MORE_MISSED_FRAMES = MISSED_FRAMES

# A third block of the same varieties, in the blocks after those of MORE_MISSED_FRAMES (seeds
# 10.8 M to 11.3 M, clear of every other set): the O that learned on the second block gained
# frames on both held-out blocks where more steps on the same frames did not, and what it still
# misses are centres a pixel or two of its input off, mostly across.
EXTRA_MISSED_FRAMES = MISSED_FRAMES

# A fourth block of the same varieties, in the blocks after those of EXTRA_MISSED_FRAMES (seeds
# 11.3 M to 11.8 M, clear of every other set): each of the three blocks before gained the O a few
# frames on both held-out blocks where more steps on the same frames did not, and its misses
# are still centres a pixel or two off on the wide, bright-face, off-centre, glasses and hair frames.
FOURTH_MISSED_FRAMES = MISSED_FRAMES

# A fifth block of the same varieties, in the blocks after those of FOURTH_MISSED_FRAMES (seeds
# 11.8 M to 12.3 M, clear of every other set): the fourth block, like each one before it, found
# the O a few more of those frames on both held-out blocks, and the eyes it still misses are
# centres a pixel or two of its input off, mostly across, and eyes whose square the image cuts.
FIFTH_MISSED_FRAMES = MISSED_FRAMES

# A sixth block of the same varieties, in the blocks after those of FIFTH_MISSED_FRAMES (seeds
# 12.3 M to 12.8 M, clear of every other set): every block so far found the O a few more frames
# on the held-out blocks, and its misses are still of the same kinds.
SIXTH_MISSED_FRAMES = MISSED_FRAMES

# A seventh block of the same varieties, in the blocks after those of SIXTH_MISSED_FRAMES (seeds
# 12.8 M to 13.3 M, clear of every other set), for a round from the O that is the mean of the two
# runs with and without the sixth; that round's mean found no more frames (train_all.py).
SEVENTH_MISSED_FRAMES = MISSED_FRAMES


def load_centre_frames(synth, more=()):
    """The frames of finetune_weak() followed by the CENTRE_FRAMES ones and, with more (e.g.
    MISSED_FRAMES), those of the blocks after them; also the index where the CENTRE_FRAMES begin."""
    imgs, gts = load_wide_frames(synth, wide=WIDE_FRAMES + WEAK_FRAMES)
    first = len(imgs)
    imgs = [imgs]
    for k, (name, count) in enumerate(CENTRE_FRAMES + tuple(more)):
        i, lab = cached_frames(synth, CENTRE_SEED0 + 100_000 * k, count, variety=synth_data.VARIETY[name])
        imgs.append(i)
        gts = gts + [targets_of(one) for one in lab]
    return (np.concatenate(imgs), gts), first


STAGE_BATCH = {"rnet": 256, "onet": 128}
STAGE_MIX = {"rnet": (0.3, 0.2, 0.5), "onet": (0.45, 0.25, 0.3)}


def refine_centres(synth, stage, steps, lr, reg_weight, centre_weight, shift, mined_share=0.6,
                   proposals_from=export.MODELS, suffix="_centre", log=None, seed=53, more=(), init_from=None,
                   border_margin=0.0, keep_every=0, reg_hard=1.0, part_weight=1.0, fresh=False, pos_iou=0.65,
                   batch=None):
    """The installed R or O once more from its weights, with the regression weighted more and
    the box centre's error on top of the corners' (centre_loss), on the finetune_weak() and
    CENTRE_FRAMES frames (and the more ones, see load_centre_frames). mined_share of every batch
    are the proposals of the earlier stages in the folder proposals_from (read by our runtime,
    which is quicker than PyTorch) moved by up to shift of their sides (ShiftedProposals), from
    every frame from the CENTRE_FRAMES on and every other frame before them. init_from: a
    checkpoint to go on from instead of the installed weights. border_margin: see fitted().
    keep_every: see common.fit. reg_hard, part_weight: see stage_loss. fresh: learn from fresh
    weights instead. pos_iou: the overlap from which a box is taught as an eye (label()), lower
    for an R that should pass on a loose box for its regression to mend. Checkpoint
    <stage><suffix>. batch: crops per step, STAGE_BATCH's by default."""
    log = log or common.Log("cascade-centres")
    data, first = load_centre_frames(synth, more)
    log("refining %s on %d frames" % (stage, len(data[0])))
    earlier = ("pnet",) if stage == "rnet" else ("pnet", "rnet")
    nets_rt = {n: runtime.Net.from_files(os.path.join(proposals_from, n)) for n in earlier}
    frames = list(range(0, first, 2)) + list(range(first, len(data[0])))
    shifted = ShiftedProposals(runtime_stage_fns(nets_rt), data[0], data[1], frames, stage,
                               np.random.RandomState(seed + 1), shift, margin=border_margin, pos_iou=pos_iou)
    log("%s proposals: %d" % (stage, len(shifted.boxes)))
    return train_stage(stage, data, steps, batch or STAGE_BATCH[stage], lr, reg_weight, seed, log,
                       mined_share=mined_share, mix=STAGE_MIX[stage], warm=True, suffix=suffix, shifted=shifted,
                       centre_weight=centre_weight, init_from=init_from, border_margin=border_margin,
                       keep_every=keep_every, reg_hard=reg_hard, part_weight=part_weight, fresh=fresh,
                       pos_iou=pos_iou)


def missed_eyes(casc, imgs, gts):
    """Per frame, the targets on which the first stage proposes no box overlapping them by 0.4 or
    more: rows (x1, y1, x2, y2) as targets_of gives them."""
    out = []
    for img, g in zip(imgs, gts):
        boxes = casc.stage1(img, MIN_SIZE)
        found = np.zeros(len(g), bool)
        for b in boxes:
            found |= box_iou(b[:4], g) >= 0.4
        out.append(g[~found])
    return out


def refine_proposals(synth, steps, lr, hard_count=4000, hard_share=0.25, proposals_from=export.MODELS,
                     suffix="_missed", log=None, seed=63, more=MISSED_FRAMES, inside=False):
    """The installed P once more from its weights on the frames of refine_centres() with the
    more ones (MISSED_FRAMES by default). The eyes of those frames that the P in proposals_from
    proposes nothing on (missed_eyes) give hard_count positive and part crops, jittered as every
    P crop, that take hard_share of every batch; the rest is drawn from all frames as before, so
    that the eyes it already finds and the background keep their share. inside: every crop lies
    within the image (RandomCrops). Checkpoint pnet<suffix>."""
    log = log or common.Log("cascade-proposals")
    (imgs, gts), _ = load_centre_frames(synth, more)
    log("refining pnet on %d frames" % len(imgs))
    casc = runtime_stage_fns({"pnet": runtime.Net.from_files(os.path.join(proposals_from, "pnet"))})
    missed = missed_eyes(casc, imgs, gts)
    frames = [f for f, m in enumerate(missed) if len(m)]
    log("eyes without a proposal: %d in %d frames" % (sum(len(m) for m in missed), len(frames)))
    rc = RandomCrops(imgs[frames], [missed[f] for f in frames], STAGE_SIZE["pnet"], np.random.RandomState(seed + 1),
                     pnet_shift=True, inside=inside)
    hard = rc.batch(hard_count, mix=(0.7, 0.3, 0.0))
    return train_stage("pnet", (imgs, gts), steps, 256, lr, 0.5, seed, log, warm=True, suffix=suffix,
                       hard=(hard[0], hard[1].astype(np.int64), hard[2]), hard_share=hard_share, inside=inside)


# ---------------------------------------------------------------------------------------------
# Evaluation


def runtime_stage_fns(nets_rt):
    """Callbacks over our runtime's networks {"pnet": Net, ...}."""

    def p(level):
        s, r = nets_rt["pnet"].run(common.to_input(level, 3)[0].numpy(), [12, 13])
        return s[0], r

    def staged(name, blobs):
        def run(c):
            x = common.to_input(c, 3).numpy()
            res = [nets_rt[name].run(x[i], blobs) for i in range(len(c))]
            return np.array([r[0][0] for r in res]), np.array([r[1] for r in res]).reshape(-1, 4)
        return run

    return cascade.Cascade(p, staged("rnet", [15, 16]), staged("onet", [18, 19]))


def evaluate(synth, casc, count=200, tol=15.0, log=print, variety=0):
    """On held-out frames (of a widened variety: its own seeds, every frame with both eyes in)."""
    first = common.EVAL_SEED0 + (1_000_000 * variety if variety else 0)
    imgs, labs = cached_frames(synth, first, count, held_out=True, variety=variety)
    two, ok, errs, extra, two_open, ok_open, stray = 0, 0, [], 0, 0, 0, 0
    for img, lab in zip(imgs, labs):
        eyes = [lab[o:o + synth_data.EYE_LABELS] for o in (synth_data.F_EYE0, synth_data.F_EYE1)]
        eyes = [e for e in eyes if e[synth_data.L_HAS_EYE] > 0.5]
        boxes = cascade.frame_boxes(casc.detect(img, MIN_SIZE), FX, FY)
        centres = [((b[0] + b[2]) >> 1, (b[1] + b[3]) >> 1) for b in boxes]
        if len(eyes) != 2:
            extra += len(centres) > len(eyes)
            continue
        two += 1
        # A reported box whose centre is farther than four tolerances from both eyes is not an eye.
        stray += sum(min(math.hypot(cx - e[synth_data.L_IRIS], cy - e[synth_data.L_IRIS + 1]) for e in eyes)
                     > 4 * tol for cx, cy in centres)
        good = 0
        for e in eyes:
            gx, gy = e[synth_data.L_IRIS], e[synth_data.L_IRIS + 1]
            d = min([math.hypot(cx - gx, cy - gy) for cx, cy in centres], default=1e9)
            errs.append(d)
            good += d <= tol
        ok += good == 2
        # A closed eye's iris centre cannot be seen; these frames are counted apart as well.
        if all(e[synth_data.L_CLOSED] < 0.5 for e in eyes):
            two_open += 1
            ok_open += good == 2
    errs = np.array(errs)
    res = {"two_eye_frames": two, "both_within_15px": ok / max(two, 1), "two_open_eye_frames": two_open,
           "both_within_15px_open": ok_open / max(two_open, 1),
           "median_err_px": float(np.median(errs)) if len(errs) else None,
           "eye_found_share": float((errs < 1e8).mean()) if len(errs) else None,
           "other_frames_with_extra_boxes": extra, "boxes_not_on_an_eye": int(stray)}
    log("cascade: %s" % res)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--frames", type=int, default=1200)
    ap.add_argument("--steps", type=int, nargs=3, default=None)
    ap.add_argument("--finetune", action="store_true",
                    help="go on from the installed networks on the standard and the widened frames")
    ap.add_argument("--finetune-weak", action="store_true",
                    help="go on from the installed networks with more frames of the weakest varieties")
    ap.add_argument("--refine-weak-onet", action="store_true",
                    help="a further run of the last stage from the --finetune-weak checkpoints")
    ap.add_argument("--onet-from", default="onet_weak", help="with --refine-weak-onet: the checkpoint to go on from")
    ap.add_argument("--onet-suffix", default="_weak2", help="with --refine-weak-onet: the checkpoint's suffix")
    ap.add_argument("--lr", type=float, default=3e-4, help="with --refine-weak-onet")
    ap.add_argument("--reg-weight", type=float, default=5.0, help="with --refine-weak-onet")
    ap.add_argument("--mined-share", type=float, default=0.3, help="with --refine-weak-onet")
    ap.add_argument("--refine-centres", choices=("rnet", "onet"),
                    help="a further run of the installed stage on shifted proposals of the earlier stages, with "
                         "more frames of the weakest varieties")
    ap.add_argument("--proposals-from", default=export.MODELS,
                    help="with --refine-centres: the folder of the earlier stages that propose")
    ap.add_argument("--centre-weight", type=float, default=2.0, help="with --refine-centres")
    ap.add_argument("--shift", type=float, nargs=2, default=(0.2, 0.07),
                    help="with --refine-centres: the largest shift across and down, in box sides")
    ap.add_argument("--suffix", default="_centre", help="with --refine-centres: the checkpoint's suffix")
    ap.add_argument("--missed-frames", action="store_true",
                    help="with --refine-centres: also learn on the MISSED_FRAMES frames")
    ap.add_argument("--start-from", default=None,
                    help="with --refine-centres: the checkpoint to go on from instead of the installed weights")
    ap.add_argument("--border-margin", type=float, default=0.0,
                    help="with --refine-centres onet: how far beyond the image, in target sides, to learn a cut side")
    ap.add_argument("--more-missed-frames", action="store_true",
                    help="with --missed-frames: also learn on the MORE_MISSED_FRAMES frames")
    ap.add_argument("--extra-missed-frames", action="store_true",
                    help="with --missed-frames --more-missed-frames: also learn on the EXTRA_MISSED_FRAMES frames")
    ap.add_argument("--fourth-missed-frames", action="store_true",
                    help="with --missed-frames --more-missed-frames --extra-missed-frames: also learn on the"
                         " FOURTH_MISSED_FRAMES frames")
    ap.add_argument("--fifth-missed-frames", action="store_true",
                    help="with --missed-frames --more-missed-frames --extra-missed-frames --fourth-missed-frames:"
                         " also learn on the FIFTH_MISSED_FRAMES frames")
    ap.add_argument("--sixth-missed-frames", action="store_true",
                    help="with every --*-missed-frames before it: also learn on the SIXTH_MISSED_FRAMES frames")
    ap.add_argument("--seventh-missed-frames", action="store_true",
                    help="with every --*-missed-frames before it: also learn on the SEVENTH_MISSED_FRAMES frames")
    ap.add_argument("--keep-every", type=int, default=0,
                    help="with --refine-centres: also keep the weights every that many steps (checkpoints"
                         " <stage><suffix>_s<step>)")
    ap.add_argument("--reg-hard", type=float, default=1.0,
                    help="with --refine-centres: the share of the positives' regression terms kept, the worst"
                         " boxes'")
    ap.add_argument("--part-weight", type=float, default=1.0,
                    help="with --refine-centres: the weight of the part boxes' regression terms")
    ap.add_argument("--fresh", action="store_true",
                    help="with --refine-centres: start from fresh weights instead of the installed ones")
    ap.add_argument("--refine-proposals", action="store_true",
                    help="a further run of the installed first stage, weighted towards the eyes it proposes nothing on")
    ap.add_argument("--hard-share", type=float, default=0.25, help="with --refine-proposals")
    ap.add_argument("--pos-iou", type=float, default=0.65,
                    help="with --refine-centres: the overlap from which a box is taught as an eye")
    ap.add_argument("--batch", type=int, default=None, help="with --refine-centres: crops per step")
    ap.add_argument("--inside-windows", action="store_true",
                    help="with --refine-proposals: every crop moved within the image (RandomCrops)")
    a = ap.parse_args()
    if a.extra_missed_frames and not (a.missed_frames and a.more_missed_frames):
        ap.error("--extra-missed-frames goes with --missed-frames --more-missed-frames")
    if a.fourth_missed_frames and not (a.missed_frames and a.more_missed_frames and a.extra_missed_frames):
        ap.error("--fourth-missed-frames goes with --missed-frames --more-missed-frames --extra-missed-frames")
    if a.fifth_missed_frames and not (a.missed_frames and a.more_missed_frames and a.extra_missed_frames
                                      and a.fourth_missed_frames):
        ap.error("--fifth-missed-frames goes with --missed-frames --more-missed-frames --extra-missed-frames"
                 " --fourth-missed-frames")
    if a.sixth_missed_frames and not a.fifth_missed_frames:
        ap.error("--sixth-missed-frames goes with --fifth-missed-frames and every one before it")
    if a.seventh_missed_frames and not a.sixth_missed_frames:
        ap.error("--seventh-missed-frames goes with --sixth-missed-frames and every one before it")
    more = (MISSED_FRAMES + (MORE_MISSED_FRAMES if a.more_missed_frames else ())
            + (EXTRA_MISSED_FRAMES if a.extra_missed_frames else ())
            + (FOURTH_MISSED_FRAMES if a.fourth_missed_frames else ())
            + (FIFTH_MISSED_FRAMES if a.fifth_missed_frames else ())
            + (SIXTH_MISSED_FRAMES if a.sixth_missed_frames else ())
            + (SEVENTH_MISSED_FRAMES if a.seventh_missed_frames else ()))
    if a.refine_proposals:
        refine_proposals(synth_data.Synth(), (a.steps or (1000, 0, 0))[0], a.lr, hard_share=a.hard_share,
                         proposals_from=a.proposals_from, suffix=a.suffix, more=more, inside=a.inside_windows)
    elif a.refine_centres:
        steps = (a.steps or (0, 1500, 1500))[1 if a.refine_centres == "rnet" else 2]
        refine_centres(synth_data.Synth(), a.refine_centres, steps,
                       a.lr, a.reg_weight, a.centre_weight, tuple(a.shift), a.mined_share, a.proposals_from, a.suffix,
                       more=more if a.missed_frames else (), init_from=a.start_from, border_margin=a.border_margin,
                       keep_every=a.keep_every, reg_hard=a.reg_hard,
                       part_weight=a.part_weight, fresh=a.fresh, pos_iou=a.pos_iou, batch=a.batch)
    elif a.refine_weak_onet:
        refine_weak_onet(synth_data.Synth(), (a.steps or (0, 0, 1500))[2], lr=a.lr, reg_weight=a.reg_weight,
                         init_from=a.onet_from, suffix=a.onet_suffix, mined_share=a.mined_share)
    elif a.finetune_weak:
        finetune_weak(synth_data.Synth(), tuple(a.steps or (1500, 1500, 2500)))
    elif a.finetune:
        finetune(synth_data.Synth(), tuple(a.steps or (2000, 2000, 3000)))
    else:
        train(synth_data.Synth(), tuple(a.steps or (4000, 3000, 7500)), a.frames)
    return 0


if __name__ == "__main__":
    sys.exit(main())
