"""Eye-image data for the iris box and segmentation networks, rendered by synth and cached.

Iris box samples: the 640 x 480 eye image reduced to 256 x 192 as the detector does, with the target
box, a square of 1.15 iris diameters around the iris centre (in input pixels), or none for images
without a visible iris (negatives and closed eyes).
Segmentation samples: the square region of half size 7 r / 6 around the iris that the driver cuts
(clipped to the image), scaled to 121 x 121, with the visible-iris mask scaled alike; the circle is
jittered as the engine's own estimate would be.
"""

import os

import numpy as np

import common
import synth_data

BOX_SCALE = 1.15
IN_W, IN_H = 256, 192
SEG = 121


def seg_region(cx, cy, r, cols=640, rows=480):
    """The driver's region (x0, y0, x1, y1), inclusive, for an integer circle."""
    f = 180 if 7 * r > 1085 else 7 * r // 6
    x0 = 0 if cx < f else cx - f
    x1 = cols - 1 if cx + f >= cols else cx + f
    y0 = 0 if cy < f else cy - f
    y1 = rows - 1 if cy + f >= rows else cy + f
    return x0, y0, x1, y1


def identities(seeds, held_out):
    if held_out:
        return (common.EVAL_ID0 + seeds % 10000).astype(np.uint32)
    return (seeds % common.TRAIN_IDS).astype(np.uint32)


def render(synth, first_seed, count, held_out=False, neg_share=0.12, seg_crops=2, jitter=True, batch=128,
           threads=4, variety=0):
    """Returns a dict of arrays: box_img (n, 192, 256) u8, box (n, 3) cx, cy, side in input pixels
    (side 0: no iris), seg_img (m, 121, 121) u8, seg_mask (m, 121, 121) u8 0/1, and for evaluation
    the full-size region masks are not kept. variety: synth_data.VARIETY, of eyes and negatives."""
    rng = np.random.RandomState(first_seed % (2 ** 31))
    box_img, box, seg_img, seg_mask = [], [], [], []
    neg_params = synth.params(negative=1, variety=variety)
    eye_params = synth.params(variety=variety) if variety else None
    for start in range(0, count, batch):
        n = min(batch, count - start)
        seeds = np.arange(first_seed + start, first_seed + start + n, dtype=np.uint64)
        nneg = int(round(n * neg_share))
        parts = []
        if nneg:
            parts.append(synth.eyes(seeds[:nneg], identities(seeds[:nneg], held_out), params=neg_params,
                                    threads=threads))
        parts.append(synth.eyes(seeds[nneg:], identities(seeds[nneg:], held_out), params=eye_params, masks=True,
                                threads=threads))
        for imgs, vis, labs in parts:
            for k in range(len(imgs)):
                img, lab = imgs[k], labs[k]
                box_img.append(common.resize(img, IN_W, IN_H))
                open_eye = lab[synth_data.L_HAS_EYE] > 0.5 and lab[synth_data.L_CLOSED] < 0.5
                ix, iy, ir = lab[synth_data.L_IRIS:synth_data.L_IRIS + 3]
                if not open_eye:
                    box.append((0, 0, 0))
                    continue
                s = IN_W / 640.0
                box.append((ix * s, iy * s, 2 * ir * BOX_SCALE * s))
                if vis is None or lab[synth_data.L_VISIBLE] < 0.15:
                    continue
                for _ in range(seg_crops):
                    jx, jy, jr = (rng.normal(0, 0.04 * ir, 2).tolist() + [rng.uniform(0.94, 1.06)]) if jitter \
                        else (0.0, 0.0, 1.0)
                    x0, y0, x1, y1 = seg_region(int(ix + jx), int(iy + jy), int(ir * jr))
                    seg_img.append(common.resize(img[y0:y1 + 1, x0:x1 + 1], SEG, SEG))
                    m = common.resize(vis[k][y0:y1 + 1, x0:x1 + 1], SEG, SEG)
                    seg_mask.append((m >= 128).astype(np.uint8))
    return {
        "box_img": np.stack(box_img),
        "box": np.array(box, np.float32),
        "seg_img": np.stack(seg_img) if seg_img else np.zeros((0, SEG, SEG), np.uint8),
        "seg_mask": np.stack(seg_mask) if seg_mask else np.zeros((0, SEG, SEG), np.uint8),
    }


def cached(synth, first_seed, count, held_out=False, variety=0, **kw):
    os.makedirs(common.DATA_CACHE, exist_ok=True)
    tag = "_v%d" % variety if variety else ""
    path = os.path.join(common.DATA_CACHE, "eyes_%d_%d_%d%s.npz" % (first_seed, count, int(held_out), tag))
    if os.path.exists(path):
        with np.load(path) as z:
            return {k: z[k] for k in z.files}
    d = render(synth, first_seed, count, held_out, variety=variety, **kw)
    common.save_arrays(path, **d)
    return d


def refine_set(synth, count, keys):
    """The training set and a further count images after it, the arrays named in keys joined."""
    sets = [cached(synth, common.TRAIN_SEED0, 6000), cached(synth, common.TRAIN_SEED0 + 6000, count)]
    return [np.concatenate([d[k] for d in sets]) for k in keys]


# Eye images of the widened varieties for fine-tuning: (variety, count), one block of 100000 seeds
# per entry from WIDE_SEED0 on, all within the training range.
WIDE_SEED0 = common.TRAIN_SEED0 + 2_000_000
WIDE_EYES = (("wide", 5000),) + tuple((v, 300) for v in (
    "small-iris", "eyebrow", "makeup", "low-contrast", "soft", "off-centre", "large-iris-lid", "small-pupil",
    "glasses", "bright-face"))
# Further eye images of the varieties the fine-tuned network was still weakest on, for a second
# fine-tuning run (train_irisbox.finetune_hard): (variety, count, share of images without an
# iris), in the blocks after those of WIDE_EYES. The eyebrow and wide blocks carry more negatives
# against the boxes reported on images without an iris.
WEAK_EYES = (("small-iris", 500, 0.12), ("off-centre", 500, 0.12), ("glasses", 500, 0.12),
             ("bright-face", 500, 0.12), ("low-contrast", 400, 0.12), ("makeup", 400, 0.12),
             ("eyebrow", 400, 0.35), ("wide", 800, 0.3))


# Yet more eye images of the varieties whose irises still scored just under the detector's
# threshold after the WEAK_EYES round (small irises, the wide mix, eyes near the border), in the
# blocks after those of WEAK_EYES; the same layout as WEAK_EYES.
FOCUS_EYES = (("small-iris", 900, 0.12), ("wide", 1200, 0.2), ("off-centre", 900, 0.12),
              ("low-contrast", 500, 0.12), ("bright-face", 500, 0.12))


# Eye images of the two varieties the FOCUS_EYES round left below 99.5 % of irises found, glasses
# and the wide mix. Four of its nine misses there were irises of 60 to 92 pixels inside a lens rim
# (two of them in the wide mix) given a box the size of the rim, four were irises more than half
# under the lids and one a large iris under a bright lens reflection. The layout of WEAK_EYES, one
# block of 100000 seeds per entry from GLASSES_WIDE_SEED0 on (25.0 M to 25.2 M), clear of every
# other set: the eye images' blocks above (1.0 M to 1.014 M, 3.0 M to 5.4 M, 20.0 M to 20.6 M),
# the cascade's frames (1.4 M to 2.9 M, 9.0 M to 11.8 M and the blocks after them) and the
# held-out seeds (90 M on). More images without an iris than in WEAK_EYES, of the same looks, so
# that the runs also learn what is no iris behind lenses and in the wide mix.
GLASSES_WIDE_SEED0 = common.TRAIN_SEED0 + 24_000_000
GLASSES_WIDE_EYES = (("glasses", 1600, 0.2), ("wide", 1600, 0.25))


def weak_set(synth, keys, standard=6000, focus=False, glasses_wide=False):
    """wide_set() followed by the WEAK_EYES sets, with focus the FOCUS_EYES ones and with
    glasses_wide the GLASSES_WIDE_EYES ones; also the index where the widened part begins."""
    sets = [cached(synth, common.TRAIN_SEED0, standard)]
    sets += [cached(synth, WIDE_SEED0 + 100_000 * k, count, variety=synth_data.VARIETY[v])
             for k, (v, count) in enumerate(WIDE_EYES)]
    extra = WEAK_EYES + (FOCUS_EYES if focus else ())
    sets += [cached(synth, WIDE_SEED0 + 100_000 * (len(WIDE_EYES) + k), count, variety=synth_data.VARIETY[v],
                    neg_share=neg) for k, (v, count, neg) in enumerate(extra)]
    sets += [cached(synth, GLASSES_WIDE_SEED0 + 100_000 * k, count, variety=synth_data.VARIETY[v], neg_share=neg)
             for k, (v, count, neg) in enumerate(GLASSES_WIDE_EYES if glasses_wide else ())]
    return [np.concatenate([d[k] for d in sets]) for k in keys], len(sets[0][keys[0]])


# More eye images of the looks the segmentation network was weakest on after its fine-tuning on
# wide_set() (bright skin with narrow eyes, make-up with dense lashes, a large iris under the lid,
# the wide mix; some glasses and brows): (variety, count), one block of 100000 seeds per entry
# from SEG_WEAK_SEED0 on, far past the blocks the earlier rounds took. Only open eyes are of use
# to the segmentation, so no images without an iris.
SEG_WEAK_SEED0 = common.TRAIN_SEED0 + 19_000_000
SEG_WEAK_EYES = (("bright-face", 2500), ("makeup", 2000), ("large-iris-lid", 2000), ("wide", 2500),
                 ("glasses", 800), ("eyebrow", 800))


def seg_weak_set(synth, keys, standard=6000):
    """wide_set() followed by the SEG_WEAK_EYES sets; also the index where the widened part
    begins and the one where the SEG_WEAK_EYES part begins."""
    (arrays, n_standard) = wide_set(synth, keys, standard)
    sets = [cached(synth, SEG_WEAK_SEED0 + 100_000 * k, count, variety=synth_data.VARIETY[v], neg_share=0.0)
            for k, (v, count) in enumerate(SEG_WEAK_EYES)]
    joined = [np.concatenate([a] + [d[k] for d in sets]) for a, k in zip(arrays, keys)]
    return joined, n_standard, len(arrays[0])


# Held-out stress sets start here, one block of 100000 seeds per variety.
STRESS_SEED0 = common.EVAL_SEED0 + 2_000_000


def wide_set(synth, keys, standard=6000):
    """The standard training set followed by the widened ones, the arrays named in keys joined;
    also the index where the widened part begins."""
    sets = [cached(synth, common.TRAIN_SEED0, standard)]
    sets += [cached(synth, WIDE_SEED0 + 100_000 * k, count, variety=synth_data.VARIETY[v])
             for k, (v, count) in enumerate(WIDE_EYES)]
    return [np.concatenate([d[k] for d in sets]) for k in keys], len(sets[0][keys[0]])


def stress_set(synth, variety, count, **kw):
    """A held-out set of one variety (synth_data.VARIETIES), from its own block of seeds."""
    v = synth_data.VARIETY[variety]
    return cached(synth, STRESS_SEED0 + 100_000 * v, count, held_out=True, variety=v, **kw)
