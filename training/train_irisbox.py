"""Trains the iris box network (RFB_Final_onnx) on synthetic eye images.

Targets are encoded against the 2820 anchors as the detector decodes them: centre offsets in units
of 0.1 anchor size, log size ratios in units of 0.2; class 1 (iris) through the two-class softmax.
"""

import math
import sys

import numpy as np
import torch
import torch.nn.functional as F

import blob_loader
import common
import eye_data
import nets
import synth_data

NAME = "RFB_Final_onnx"
ANCHORS = torch.from_numpy(nets.rfb_anchors())  # (2820, 4) cx, cy, w, h as input fractions


def corners(b):
    return torch.cat([b[..., :2] - b[..., 2:] / 2, b[..., :2] + b[..., 2:] / 2], -1)


def iou(a, b):
    """IoU of (n, 4) and (m, 4) corner boxes, (n, m)."""
    lt = torch.max(a[:, None, :2], b[None, :, :2])
    rb = torch.min(a[:, None, 2:], b[None, :, 2:])
    inter = (rb - lt).clamp(min=0).prod(-1)
    area = lambda x: (x[:, 2:] - x[:, :2]).prod(-1)  # noqa: E731
    return inter / (area(a)[:, None] + area(b)[None] - inter)


def encode(gt):
    """gt: (4,) cx, cy, w, h fractions; returns (2820, 4) regression targets."""
    a = ANCHORS
    return torch.stack([(gt[0] - a[:, 0]) / (0.1 * a[:, 2]), (gt[1] - a[:, 1]) / (0.1 * a[:, 3]),
                        torch.log(gt[2] / a[:, 2]) / 0.2, torch.log(gt[3] / a[:, 3]) / 0.2], 1)


def fitted_box(cx, cy, side):
    """The box to learn for a target square: the detector clips its box to the input and then
    squares it around the clipped box's centre, so where the square leaves the input the box is
    narrowed symmetrically about the iris centre; squaring then restores the side from the other
    axis. (cx, cy, w, h) in input pixels, or None without an iris or with its centre (nearly) off
    the input."""
    if side <= 0:
        return None
    hx = min(side / 2, cx, eye_data.IN_W - cx)
    hy = min(side / 2, cy, eye_data.IN_H - cy)
    if min(hx, hy) < 0.15 * side / 2:
        return None
    return cx, cy, 2 * hx, 2 * hy


def targets(boxes, pos_iou=0.45, near=0.0):
    """boxes: (n, 3) cx, cy, side in input pixels (side 0: none) -> labels (n, 2820), loc (n, 2820, 4).
    near > 0: a box whose best anchor overlaps it by less than pos_iou / near (a small iris
    centred between the anchors' centres) also takes every anchor that overlaps it by at least
    near times the best; alone, the best of several about equal anchors learns the iris while
    its neighbours are taught background, and none of them clears the threshold."""
    n = len(boxes)
    labels = torch.zeros(n, len(ANCHORS), dtype=torch.long)
    loc = torch.zeros(n, len(ANCHORS), 4)
    ac = corners(ANCHORS)
    for i, b in enumerate(boxes.tolist()):
        gt = fitted_box(*b)
        if gt is None:
            continue
        gt = torch.tensor([gt[0] / eye_data.IN_W, gt[1] / eye_data.IN_H, gt[2] / eye_data.IN_W, gt[3] / eye_data.IN_H])
        ov = iou(corners(gt[None]), ac)[0]
        pos = ov >= (min(pos_iou, near * ov.max().item()) if near > 0 else pos_iou)
        pos[ov.argmax()] = True
        labels[i, pos] = 1
        loc[i] = encode(gt)
    return labels, loc


def loss_fn(model, x, labels, loc, keep=None, keep_weight=0.0):
    """keep: (encoded boxes (n, 2820, 4), mask (n, 2820)) that the masked anchors' boxes are also
    drawn towards, with keep_weight (the boxes a network gave where it already saw an iris, so
    that fine-tuning moves them little)."""
    pred_loc, logits = model(x)
    ce = F.cross_entropy(logits.reshape(-1, 2), labels.reshape(-1), reduction="none").view_as(labels)
    pos = labels > 0
    npos = pos.sum().item()
    # Hard negatives: per image the worst background anchors, three per positive (at least 8).
    with torch.no_grad():
        neg_loss = ce.clone()
        neg_loss[pos] = -1
        k = torch.clamp(pos.sum(1) * 3, min=8)
        rank = neg_loss.argsort(1, descending=True).argsort(1)
        neg = rank < k[:, None]
    # Positives weigh more: partly hidden irises must still clear the detector's 0.7 threshold.
    cls = (3 * ce[pos].sum() + ce[neg].sum()) / max(npos, 1)
    box = F.smooth_l1_loss(pred_loc[pos], loc[pos], reduction="sum") / max(npos, 1) if npos else pred_loc.sum() * 0
    if keep is not None and keep[1].any():
        kept = F.smooth_l1_loss(pred_loc[keep[1]], keep[0][keep[1]], reduction="sum") / keep[1].sum().item()
    else:
        kept = pred_loc.sum() * 0
    return cls + box + keep_weight * kept, cls.item(), box.item(), kept.item()


def augment(img, box, rng):
    """Horizontal flips and mild brightness/contrast changes."""
    img = img.copy()
    box = box.copy()
    for i in range(len(img)):
        if rng.rand() < 0.5:
            img[i] = img[i][:, ::-1]
            if box[i, 2] > 0:
                box[i, 0] = eye_data.IN_W - box[i, 0]
        if rng.rand() < 0.5:
            g = rng.uniform(0.8, 1.2)
            o = rng.uniform(-20, 20)
            img[i] = np.clip(img[i].astype(np.float32) * g + o, 0, 255).astype(np.uint8)
    return img, box


def loss_of_batch(model, imgs, boxes, idx, rng, teacher=None, keep_weight=0.0, near=0.0):
    """The loss of the augmented images imgs[idx] against their boxes, and its log line. With a
    teacher network, the boxes of the anchors it scores as iris are also drawn towards its own
    (loss_fn's keep). near: as in targets()."""
    img, box = augment(imgs[idx], boxes[idx], rng)
    labels, loc = targets(box, near=near)
    x = common.to_input(img, 3)
    keep = None
    if teacher is not None:
        with torch.no_grad():
            t_loc, t_logits = teacher(x)
            keep = (t_loc, t_logits.softmax(-1)[..., 1] > 0.5)
    loss, cls, reg, kept = loss_fn(model, x, labels, loc, keep, keep_weight)
    return loss, "cls %.4f box %.4f" % (cls, reg) + (" kept %.4f" % kept if teacher is not None else "")


def train(synth, steps, batch=32, count=6000, seed=1, log=None, lr=2e-3):
    log = log or common.Log(NAME)
    common.setup(seed)
    data = eye_data.cached(synth, common.TRAIN_SEED0, count)
    n = len(data["box"])
    model = nets.build(NAME, seed=0)

    def batch_loss(rng):
        return loss_of_batch(model, data["box_img"], data["box"], rng.randint(0, n, batch), rng)

    return common.fit(NAME, model, steps, lr, seed, batch_loss, log)


def cut_by_border(box):
    """Samples whose iris circle leaves the input; box (n, 3) cx, cy, side in input pixels."""
    r = box[:, 2] / (2 * eye_data.BOX_SCALE)
    cx, cy = box[:, 0], box[:, 1]
    return (box[:, 2] > 0) & ((cx < r) | (cy < r) | (cx + r > eye_data.IN_W) | (cy + r > eye_data.IN_H))


def refine(synth, steps, batch=32, count=8000, seed=11, log=None, lr=5e-4, cut_weight=3.0):
    """A second run at a lower rate from the trained weights, on the first set and a further one,
    drawing irises cut by the image border more often (they are the hardest boxes); its result
    becomes the exported checkpoint."""
    log = log or common.Log(NAME)
    common.setup(seed)
    imgs, boxes = eye_data.refine_set(synth, count, ("box_img", "box"))
    p = np.where(cut_by_border(boxes), cut_weight, 1.0)
    p /= p.sum()
    model = nets.build(NAME, seed=0)

    def batch_loss(rng):
        return loss_of_batch(model, imgs, boxes, rng.choice(len(boxes), batch, p=p), rng)

    model = common.fit(NAME + "_refine", model, steps, lr, seed, batch_loss, log, init_from=NAME)
    common.install_checkpoint(NAME + "_refine", NAME)
    return model


def finetune(synth, steps, batch=32, seed=21, log=None, lr=5e-4, cut_weight=3.0, standard_share=0.35):
    """Goes on from the installed network at a low rate on the standard training set and the
    widened ones (a standard_share of every batch from the standard set, so that it does not
    lose what it does there), irises cut by the border drawn more often as in refine(). The
    batch norms keep their folded statistics. Checkpoint NAME_wide."""
    log = log or common.Log(NAME)
    common.setup(seed)
    (imgs, boxes), n_standard = eye_data.wide_set(synth, ("box_img", "box"))
    cut = cut_by_border(boxes)
    w = np.where(cut, cut_weight, 1.0)
    p = np.concatenate([w[:n_standard] / w[:n_standard].sum() * standard_share,
                        w[n_standard:] / w[n_standard:].sum() * (1 - standard_share)])
    log("fine-tuning on %d images, %d of them standard" % (len(boxes), n_standard))
    model = blob_loader.load(NAME)

    def batch_loss(rng):
        return loss_of_batch(model, imgs, boxes, rng.choice(len(boxes), batch, p=p), rng)

    return common.fit(NAME + "_wide", model, steps, lr, seed, batch_loss, log, freeze_bn=True)


def finetune_hard(synth, steps, hard, batch=32, seed=41, log=None, lr=4e-4, cut_weight=3.0, standard_share=0.3,
                  hard_share=0.25, hard_neg_share=0.03, start=None, suffix="_hard", focus=False, keep_weight=0.0,
                  near=0.0, glasses_wide=False, hard_inside_share=0.0):
    """As finetune(), on the standard, the widened and the eye_data.WEAK_EYES sets (weak_set), with
    hard_share of every batch drawn from the irises the installed
    network misses or scores low and hard_neg_share from the images without an iris it scores high
    (hard: the .npz of mine_irisbox.py, indices into eye_data.weak_set, with focus into the set
    with its FOCUS_EYES part, with glasses_wide into the set with its GLASSES_WIDE_EYES part;
    mine with the same parts). start: a folder of exported blobs to go on from instead of models/.
    keep_weight > 0 also draws the boxes of the anchors the starting network scores as iris
    towards its own (loss_fn's keep): the engine's later steps work from the box, and a box that
    moves a few pixels on a standard eye can move the circles it traces. near: as in targets().
    hard_inside_share of every batch is drawn from the mined irises wholly inside the image: most
    mined irises are ones the border cuts, so hard_share alone draws the inside misses (the
    irises found counts) a few times in a whole run. Checkpoint NAME<suffix>."""
    log = log or common.Log(NAME)
    common.setup(seed)
    (imgs, boxes), n_standard = eye_data.weak_set(synth, ("box_img", "box"), focus=focus,
                                                  glasses_wide=glasses_wide)
    with np.load(hard) as z:
        hard_pos, hard_neg = z["pos"], z["neg"]
    cut = cut_by_border(boxes)
    w = np.where(cut, cut_weight, 1.0)
    p = np.concatenate([w[:n_standard] / w[:n_standard].sum() * standard_share,
                        w[n_standard:] / w[n_standard:].sum() * (1 - standard_share)])
    hard_inside = hard_pos[~cut[hard_pos]]
    log("fine-tuning on %d images, %d of them standard; %d hard irises (%d inside), %d hard images without an "
        "iris" % (len(boxes), n_standard, len(hard_pos), len(hard_inside), len(hard_neg)))
    model = blob_loader.load(NAME, start) if start else blob_loader.load(NAME)
    teacher = None
    if keep_weight > 0:
        teacher = blob_loader.load(NAME, start) if start else blob_loader.load(NAME)
    n_pos = int(round(batch * hard_share))
    n_neg = int(round(batch * hard_neg_share)) if len(hard_neg) else 0
    n_in = int(round(batch * hard_inside_share)) if len(hard_inside) else 0

    def batch_loss(rng):
        idx = np.concatenate([rng.choice(len(boxes), batch - n_pos - n_neg - n_in, p=p), rng.choice(hard_pos, n_pos),
                              rng.choice(hard_neg, n_neg) if n_neg else np.zeros(0, int),
                              rng.choice(hard_inside, n_in) if n_in else np.zeros(0, int)]).astype(int)
        return loss_of_batch(model, imgs, boxes, idx, rng, teacher, keep_weight, near)

    return common.fit(NAME + suffix, model, steps, lr, seed, batch_loss, log, log_every=25, checkpoint_every=100,
                      freeze_bn=True)


def decode(boxes, scores, threshold=0.7):
    """The detector's decoding on the 256 x 192 input: the best box above the threshold, made
    square and mapped to the 640 x 480 image as (x1, y1, x2, y2), or None."""
    a = nets.rfb_anchors().astype(np.float64)
    ok = np.nonzero(scores[:, 1] > threshold)[0]
    if len(ok) == 0:
        return None
    i = ok[np.argmax(scores[ok, 1])]
    b = boxes[i].astype(np.float64)
    cx, cy = a[i, 0] + b[0] * 0.1 * a[i, 2], a[i, 1] + b[1] * 0.1 * a[i, 3]
    w, h = a[i, 2] * math.exp(b[2] * 0.2), a[i, 3] * math.exp(b[3] * 0.2)
    W, H = eye_data.IN_W, eye_data.IN_H
    x1, y1 = max((cx - w / 2) * W, 0), max((cy - h / 2) * H, 0)
    x2, y2 = min((cx + w / 2) * W, W), min((cy + h / 2) * H, H)
    bw, bh = x2 - x1, y2 - y1
    side = max(bw, bh)
    x1, y1 = x1 + bw / 2 - side / 2, y1 + bh / 2 - side / 2
    x2, y2 = x1 + side, y1 + side
    m = lambda v, s, lim: int(min(max(lim * v / s, 0), lim - 1))  # noqa: E731
    return m(x1, W, 640), m(y1, H, 480), m(x2, W, 640), m(y2, H, 480)


def box_iou(a, b):
    iw = max(0, min(a[2], b[2]) - max(a[0], b[0]))
    ih = max(0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = iw * ih
    return inter / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter)


def evaluate(synth, net_run, count=1700, log=print, variety=None):
    """net_run(x (3, 192, 256)) -> (boxes (2820, 4), scores (2820, 2)). On held-out eye images
    (a fifth of them without an eye; of a widened variety, its own stress set): the share of open
    eyes whose reported box has IoU >= 0.8 with the true box, overall and split by whether the
    iris lies wholly inside the image, the share of the inside ones given any box with IoU >= 0.5
    (found), and the images without a visible iris that got a box."""
    if variety:
        data = eye_data.stress_set(synth, variety, count, seg_crops=0, neg_share=0.2)
    else:
        data = eye_data.cached(synth, common.EVAL_SEED0, count, held_out=True, seg_crops=0, neg_share=0.2)
    ious, false_pos, negatives = [], 0, 0
    cut = cut_by_border(data["box"])
    for img, (cx, cy, side) in zip(data["box_img"], data["box"]):
        x = common.to_input(img, 3)[0].numpy()
        boxes, scores = net_run(x)
        det = decode(boxes, scores)
        if side <= 0:
            negatives += 1
            false_pos += det is not None
            continue
        # The reported box is limited to the image, so it is compared with the square's part inside.
        s = 640.0 / eye_data.IN_W
        gt = (max((cx - side / 2) * s, 0), max((cy - side / 2) * s, 0), min((cx + side / 2) * s, 639),
              min((cy + side / 2) * s, 479))
        ious.append(0.0 if det is None else box_iou(det, gt))
    ious = np.array(ious)
    cut = cut[data["box"][:, 2] > 0]
    res = {"open_eyes": len(ious), "iou>=0.8": float((ious >= 0.8).mean()), "mean_iou": float(ious.mean()),
           "inside": int((~cut).sum()), "inside_iou>=0.8": float((ious[~cut] >= 0.8).mean()),
           "inside_found": float((ious[~cut] >= 0.5).mean()),
           "cut_by_border": int(cut.sum()), "cut_iou>=0.8": float((ious[cut] >= 0.8).mean()) if cut.any() else None,
           "negatives": negatives, "false_positives": int(false_pos)}
    log("iris box: %s" % res)
    return res


def main():
    ap = common.training_arguments(6000)
    ap.add_argument("--finetune-hard", metavar="HARD_NPZ",
                    help="go on from the installed network on weak_set, drawing the hard samples that "
                    "mine_irisbox.py found more often")
    ap.add_argument("--start", help="with --finetune-hard: go on from the blobs of this folder")
    ap.add_argument("--suffix", default="_hard", help="with --finetune-hard: the checkpoint's suffix")
    ap.add_argument("--lr", type=float, default=4e-4)
    ap.add_argument("--focus", action="store_true",
                    help="with --finetune-hard: train on weak_set with its FOCUS_EYES part (mine it likewise)")
    ap.add_argument("--glasses-wide", action="store_true",
                    help="with --finetune-hard: train on weak_set with its GLASSES_WIDE_EYES part (mine it likewise)")
    ap.add_argument("--keep-weight", type=float, default=0.0,
                    help="with --finetune-hard: how strongly the boxes are drawn towards the starting network's")
    ap.add_argument("--near", type=float, default=0.0,
                    help="with --finetune-hard: the share of the best anchor's overlap that makes an anchor positive "
                    "for a box no anchor fits well (targets())")
    ap.add_argument("--hard-share", type=float, default=0.25,
                    help="with --finetune-hard: the mined irises' share of a batch")
    ap.add_argument("--hard-inside-share", type=float, default=0.0,
                    help="with --finetune-hard: the mined irises wholly inside the image's share of a batch")
    ap.add_argument("--hard-neg-share", type=float, default=0.03,
                    help="with --finetune-hard: the mined images without an iris' share of a batch")
    a = ap.parse_args()
    synth = synth_data.Synth()
    if a.finetune_hard:
        finetune_hard(synth, a.steps, a.finetune_hard, lr=a.lr, start=a.start, suffix=a.suffix, focus=a.focus,
                      keep_weight=a.keep_weight, near=a.near, hard_share=a.hard_share,
                      hard_neg_share=a.hard_neg_share, glasses_wide=a.glasses_wide,
                      hard_inside_share=a.hard_inside_share)
        return 0
    return common.train_then_refine(train, refine, synth, a)


if __name__ == "__main__":
    sys.exit(main())
