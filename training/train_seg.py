"""Trains the segmentation network (deepIrisSeg121): class 1 marks the visible iris with the pupil
and its glints, class 0 lids, lashes, sclera and skin. The 8 x 8 class scores are upsampled
bilinearly, as the driver does, before the loss, so the loss sees the mask the driver will use."""

import sys

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import blob_loader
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


def loss_fn(model, x, mask, weight=None, dice_weight=0.5, dice_sharpness=1.0):
    """Cross entropy (per pixel weighted when weight is given) plus dice_weight times the iris
    class's dice loss, taken on the softmax of the scores times dice_sharpness."""
    logits = F.interpolate(model(x), size=mask.shape[1:], mode="bilinear", align_corners=False)
    if weight is None:
        ce = F.cross_entropy(logits, mask)
    else:
        ce = (F.cross_entropy(logits, mask, reduction="none") * weight).sum() / weight.sum()
    p = torch.softmax(logits * dice_sharpness, 1)[:, 1]
    m = mask.float()
    dice = 1 - (2 * (p * m).sum((1, 2)) + 1) / (p.sum((1, 2)) + m.sum((1, 2)) + 1)
    return ce + dice_weight * dice.mean()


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


def refine(synth, steps, batch=24, count=8000, seed=12, log=None, lr=5e-4):
    """A second run at a lower rate from the trained weights, on the first set and a further one;
    its result becomes the exported checkpoint."""
    log = log or common.Log(NAME)
    common.setup(seed)
    imgs, masks = eye_data.refine_set(synth, count, ("seg_img", "seg_mask"))
    model = nets.build(NAME, seed=0)

    def batch_loss(rng):
        idx = rng.randint(0, len(imgs), batch)
        img, mask = augment(imgs[idx], masks[idx], rng)
        return loss_fn(model, common.to_input(img, 1), torch.from_numpy(mask.astype(np.int64))), ""

    model = common.fit(NAME + "_refine", model, steps, lr, seed, batch_loss, log, init_from=NAME)
    common.install_checkpoint(NAME + "_refine", NAME)
    return model


def pupil_weights(img, mask, glint_weight, pupil_weight):
    """Per pixel loss weights (n, h, w) for crops img with iris masks mask: the glints of the pupil
    (the brightest pixels of the iris class and a 2-pixel ring around them, still inside it) get
    glint_weight, the pupil (the darkest fifth of the iris class) pupil_weight, all else 1."""
    w = np.ones(img.shape, np.float32)
    ring = np.ones((5, 5), np.uint8)
    for i in range(len(img)):
        inside = mask[i] > 0
        if not inside.any():
            continue
        values = img[i][inside]
        w[i][inside & (img[i] <= np.percentile(values, 20))] = pupil_weight
        top = int(values.max())
        if top >= 150:
            glint = (inside & (img[i] >= max(top - 30, int(0.85 * top)))).astype(np.uint8)
            w[i][(cv2.dilate(glint, ring) > 0) & inside] = glint_weight
    return w


def finetune(synth, steps, batch=24, seed=22, log=None, lr=4e-4, standard_share=0.35, glint_weight=1.0,
             pupil_weight=1.0):
    """Goes on from the installed network at a low rate on the standard training set and the
    widened ones, a standard_share of every batch from the standard set; the batch norms keep
    their folded statistics. With glint_weight or pupil_weight above 1 the cross entropy counts
    the pupil's glints and the pupil that much more (pupil_weights), so that the widened data do
    not teach the network to give the glints away to the background. Checkpoint NAME_wide."""
    log = log or common.Log(NAME)
    common.setup(seed)
    (imgs, masks), n_standard = eye_data.wide_set(synth, ("seg_img", "seg_mask"))
    n = len(imgs)
    log("fine-tuning on %d crops, %d of them standard" % (n, n_standard))
    model = blob_loader.load(NAME)

    def batch_loss(rng):
        k = rng.binomial(batch, standard_share)
        idx = np.concatenate([rng.randint(0, n_standard, k), rng.randint(n_standard, n, batch - k)])
        img, mask = augment(imgs[idx], masks[idx], rng)
        weight = None
        if glint_weight != 1 or pupil_weight != 1:
            weight = torch.from_numpy(pupil_weights(img, mask, glint_weight, pupil_weight))
        return loss_fn(model, common.to_input(img, 1), torch.from_numpy(mask.astype(np.int64)), weight), ""

    return common.fit(NAME + "_wide", model, steps, lr, seed, batch_loss, log, freeze_bn=True)


def finetune_weak(synth, steps, batch=24, seed=32, log=None, lr=1e-4, standard_share=0.3, weak_share=0.45,
                  glint_weight=8.0, pupil_weight=2.0, dice_weight=0.5, dice_sharpness=1.0,
                  suffix="_segweak"):
    """Goes on from the installed network as finetune() does, on wide_set() joined by
    eye_data.SEG_WEAK_EYES: of every batch a standard_share from the standard set, a weak_share
    from the SEG_WEAK_EYES crops and the rest from the widened ones, with the pupil and its
    glints weighted (pupil_weights) so that the glints stay in the iris class. The cross entropy
    alone settles the bilinear ramps of the 8 x 8 scores where their probabilities fit, which on
    a thin band of iris between narrow lids is not where the thresholded mask overlaps the iris
    best; a larger dice_weight, on scores sharpened by dice_sharpness so that the soft mask
    nears the thresholded one, pulls towards that overlap. Checkpoint NAME + suffix."""
    log = log or common.Log(NAME)
    common.setup(seed)
    (imgs, masks), n_standard, n_wide = eye_data.seg_weak_set(synth, ("seg_img", "seg_mask"))
    n = len(imgs)
    log("fine-tuning on %d crops, %d standard, %d of the weak looks" % (n, n_standard, n - n_wide))
    model = blob_loader.load(NAME)

    def batch_loss(rng):
        k_std, k_weak = rng.multinomial(batch, [standard_share, weak_share, 1 - standard_share - weak_share])[:2]
        idx = np.concatenate([rng.randint(0, n_standard, k_std), rng.randint(n_wide, n, k_weak),
                              rng.randint(n_standard, n_wide, batch - k_std - k_weak)])
        img, mask = augment(imgs[idx], masks[idx], rng)
        weight = torch.from_numpy(pupil_weights(img, mask, glint_weight, pupil_weight))
        target = torch.from_numpy(mask.astype(np.int64))
        return loss_fn(model, common.to_input(img, 1), target, weight, dice_weight, dice_sharpness), ""

    return common.fit(NAME + suffix, model, steps, lr, seed, batch_loss, log, freeze_bn=True)


def region_mask(scores, w, h):
    """The driver's mask from the (2, 8, 8) class scores: bilinear to the region size, class 1 wins."""
    up = [cv2.resize(scores[c], (w, h), interpolation=cv2.INTER_LINEAR) for c in range(2)]
    return up[0] < up[1]


def true_region(lab):
    """The driver's region around the true iris circle, or None when too little iris shows."""
    if lab[synth_data.L_HAS_EYE] < 0.5 or lab[synth_data.L_CLOSED] > 0.5 or lab[synth_data.L_VISIBLE] < 0.15:
        return None
    ix, iy, ir = lab[synth_data.L_IRIS:synth_data.L_IRIS + 3]
    return eye_data.seg_region(int(ix), int(iy), int(ir))


def predict_region(net_run, img, region):
    """The region's pixels and the iris-class mask the driver makes of them."""
    x0, y0, x1, y1 = region
    crop = img[y0:y1 + 1, x0:x1 + 1]
    x = common.to_input(common.resize(crop, eye_data.SEG, eye_data.SEG), 1)[0].numpy()
    return crop, region_mask(net_run(x), crop.shape[1], crop.shape[0])


def evaluate(synth, net_run, count=1300, log=print, variety=None):
    """net_run(x (1, 121, 121)) -> (2, 8, 8). On held-out eyes (of a widened variety: its own
    seeds), with the region cut around the true circle and the class scores upsampled to the
    region as the driver does: the IoU of the iris class with the visible-iris mask, and whether
    the brightest glint of the pupil (the brightest pixel of its reflections) lies in the iris
    class."""
    first = common.EVAL_SEED0 + 500_000
    params = None
    if variety:
        v = synth_data.VARIETY[variety]
        first = eye_data.STRESS_SEED0 + 100_000 * v + 50_000
        params = synth.params(variety=v)
    seeds = np.arange(first, first + count, dtype=np.uint64)
    ious, ious_bg, glint_in, glints = [], [], 0, 0
    for start in range(0, count, 128):
        part = seeds[start:start + 128]
        imgs, vis, pup, refl, labs = synth.eyes_with_masks(part, eye_data.identities(part, True), params=params)
        for img, v, p, r, lab in zip(imgs, vis, pup, refl, labs):
            region = true_region(lab)
            if region is None:
                continue
            x0, y0, x1, y1 = region
            crop, pred = predict_region(net_run, img, region)
            m = v[y0:y1 + 1, x0:x1 + 1] > 0
            ious.append((pred & m).sum() / max((pred | m).sum(), 1))
            ious_bg.append((~pred & ~m).sum() / max((~pred | ~m).sum(), 1))
            in_pupil = (p[y0:y1 + 1, x0:x1 + 1] > 0) & (r[y0:y1 + 1, x0:x1 + 1] > 0)
            if in_pupil.any():
                glints += 1
                bright = np.where(in_pupil, crop.astype(np.int32), -1)
                gy, gx = np.unravel_index(np.argmax(bright), bright.shape)
                glint_in += bool(pred[gy, gx])
    res = {"crops": len(ious), "iris_iou": float(np.mean(ious)), "mean_iou_2class":
           float((np.mean(ious) + np.mean(ious_bg)) / 2), "iris_iou_p05": float(np.percentile(ious, 5)),
           "crops_with_pupil_glint": glints, "glint_in_iris_class": glint_in / max(glints, 1)}
    log("segmentation: %s" % res)
    return res


def main():
    ap = common.training_arguments(7000)
    ap.add_argument("--finetune", action="store_true",
                    help="fine-tune the installed network on the widened data instead (checkpoint %s_wide)" % NAME)
    ap.add_argument("--lr", type=float, default=4e-4, help="the fine-tuning's learning rate")
    ap.add_argument("--glint-weight", type=float, default=1.0)
    ap.add_argument("--pupil-weight", type=float, default=1.0)
    ap.add_argument("--finetune-weak", action="store_true",
                    help="fine-tune the installed network on the widened data and eye_data.SEG_WEAK_EYES "
                    "(checkpoint %s + --suffix)" % NAME)
    ap.add_argument("--standard-share", type=float, default=0.3)
    ap.add_argument("--weak-share", type=float, default=0.45, help="share of every batch from SEG_WEAK_EYES")
    ap.add_argument("--dice-weight", type=float, default=0.5)
    ap.add_argument("--dice-sharpness", type=float, default=1.0)
    ap.add_argument("--suffix", default="_segweak")
    a = ap.parse_args()
    synth = synth_data.Synth()
    if a.finetune_weak:
        finetune_weak(synth, a.steps, lr=a.lr, standard_share=a.standard_share, weak_share=a.weak_share,
                      glint_weight=a.glint_weight, pupil_weight=a.pupil_weight, dice_weight=a.dice_weight,
                      dice_sharpness=a.dice_sharpness, suffix=a.suffix)
        return 0
    if a.finetune:
        finetune(synth, a.steps, lr=a.lr, glint_weight=a.glint_weight, pupil_weight=a.pupil_weight)
        return 0
    return common.train_then_refine(train, refine, synth, a)


if __name__ == "__main__":
    sys.exit(main())
