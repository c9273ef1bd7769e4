"""Smoke test of the training code: one optimiser step of each network's loss on a tiny made-up
batch, then an export that our runtime must load and run to PyTorch's outputs; and each installed
network read back into PyTorch, whose export must give the installed bytes.

  smoke_test.py --nn-lib path/to/libtolvane_nn_c.so
"""

import argparse
import os
import sys
import tempfile

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import average_checkpoints  # noqa: E402
import blob_loader  # noqa: E402
import common  # noqa: E402
import export  # noqa: E402
import eye_data  # noqa: E402
import nets  # noqa: E402
import runtime  # noqa: E402
import train_cascade  # noqa: E402
import train_irisbox  # noqa: E402
import train_seg  # noqa: E402

RNG = np.random.RandomState(5)


def grey(n, h, w):
    return RNG.randint(0, 256, (n, h, w)).astype(np.uint8)


def step(name, model):
    """One AdamW step on the network's own loss; returns the loss."""
    model.train()
    if name == "RFB_Final_onnx":
        labels, loc = train_irisbox.targets(np.array([[128, 96, 90], [0, 0, 0]], np.float32))
        x = train_irisbox.common.to_input(grey(2, 192, 256), 3)
        # The boxes fine-tuning is kept near: the network's own pull nothing, others do.
        with torch.no_grad():
            own = model(x)[0]
        every = torch.ones(own.shape[:2], dtype=torch.bool)
        still = train_irisbox.loss_fn(model, x, labels, loc, (own, every), 1.0)[3]
        loss, _, _, pulled = train_irisbox.loss_fn(model, x, labels, loc, (own + 0.5, every), 1.0)
        if still > 1e-6 or pulled < 0.1:
            raise AssertionError("iris box keep term: %g for its own boxes, %g for moved ones" % (still, pulled))
    elif name == "deepIrisSeg121":
        mask = torch.from_numpy((RNG.rand(2, 121, 121) > 0.5).astype(np.int64))
        loss = train_seg.loss_fn(model, train_seg.common.to_input(grey(2, 121, 121), 1), mask)
    else:
        s = train_cascade.STAGE_SIZE[name]
        cls = np.array([1, 0, -1, 0])
        reg = RNG.uniform(-0.2, 0.2, (4, 4)).astype(np.float32)
        loss = train_cascade.stage_loss(model, grey(4, s, s), cls, reg, 1.0, 0.0 if name == "pnet" else 2.0)[0]
    opt = torch.optim.AdamW(model.parameters(), lr=1e-3)
    opt.zero_grad()
    loss.backward()
    opt.step()
    model.eval()
    if not torch.isfinite(loss):
        raise AssertionError("%s: loss %s" % (name, loss.item()))
    return loss.item()


def check_centre_loss():
    """The centre term ignores a box's size about the right centre and weighs an error across,
    where a detection pixel is two frame pixels, as twice the same error down."""
    cases = (  # (regression against a zero target, how its loss compares to the sideways one's)
        ([-0.1, -0.1, 0.1, 0.1], "zero"),  # larger, same centre
        ([0.05, -0.05, -0.05, 0.05], "zero"),  # narrower and taller, same centre
        ([0.03, 0.0, 0.03, 0.0], "reference"),  # 0.03 widths across
        ([0.0, 0.06, 0.0, 0.06], "equal"),  # 0.06 heights down
        ([0.0, 0.03, 0.0, 0.03], "smaller"),
        ([0.06, 0.0, 0.06, 0.0], "larger"),
    )
    zero = torch.zeros(1, 4)
    losses = [train_cascade.centre_loss(torch.tensor([r]), zero).item() for r, _ in cases]
    ref = losses[[w for _, w in cases].index("reference")]
    for (r, want), got in zip(cases, losses):
        ok = {"zero": got == 0, "reference": got > 0, "equal": abs(got - ref) < 1e-7, "smaller": got < ref,
              "larger": got > ref}[want]
        if not ok:
            raise AssertionError("centre loss of %s: %g against %g (%s expected)" % (r, got, ref, want))


def check_stage_loss_shares():
    """The regression share options of the cascade's stage loss: at their defaults the plain mean
    over positives and part boxes; part_weight 0 leaves the part boxes out; reg_hard keeps the
    worst positives only."""

    class Fixed(torch.nn.Module):  # scores and regressions given, whatever the crops
        def __init__(self, reg):
            super().__init__()
            self.reg = torch.tensor(reg)

        def forward(self, x):
            return torch.zeros(len(self.reg), 1), self.reg

    reg = [[0.1, 0, 0, 0], [0.2, 0, 0, 0], [0.4, 0, 0, 0], [0.8, 0, 0, 0]]
    cls = np.array([1, 1, 1, -1], np.int64)  # three positives and a part box
    img = np.zeros((4, 48, 48), np.uint8)
    zero = np.zeros((4, 4), np.float32)

    def reg_loss(**kw):
        return train_cascade.stage_loss(Fixed(reg), img, cls, zero, 1.0, **kw)[2]

    def plain(rows):  # smooth L1 (beta 0.05) against zero, each value here beyond beta or zero
        return float(np.mean([sum(abs(v) - 0.025 for v in r if v) / 4 for r in rows]))

    cases = (  # (options, expected regression loss)
        ({}, plain(reg)),
        ({"part_weight": 0.0}, plain(reg) - plain(reg[3:]) / 4),  # the part's term weighted 0
        ({"reg_hard": 0.34}, plain([reg[2], reg[3]])),  # the worst positive and the part box
    )
    for kw, want in cases:
        got = reg_loss(**kw)
        if abs(got - want) > 1e-6:
            raise AssertionError("stage loss with %s: regression %g, expected %g" % (kw, got, want))


def check_missed_eyes():
    """An eye counts as missed unless a first-stage box overlaps it by 0.4 or more."""
    eyes = np.array([[10, 10, 49, 49], [100, 10, 139, 49]], np.float64)
    cases = (  # (first-stage boxes, indices of the eyes expected missed)
        ([], [0, 1]),
        ([[10, 10, 49, 49]], [1]),
        ([[27, 10, 66, 49], [100, 10, 139, 49]], []),  # 17 pixels across: IoU 0.40
        ([[28, 10, 67, 49], [100, 10, 139, 49]], [0]),  # 18 pixels across: IoU 0.38
        ([[60, 10, 89, 49]], [0, 1]),  # between the eyes
    )

    class Proposing:
        def __init__(self, boxes):
            self.boxes = np.array([b + [0.9, 0, 0, 0, 0, 0] for b in boxes], np.float64).reshape(-1, 10)

        def stage1(self, img, min_size):
            return self.boxes

    for boxes, want in cases:
        got = train_cascade.missed_eyes(Proposing(boxes), [grey(1, 8, 8)[0]], [eyes])[0]
        if not np.array_equal(got, eyes[want]):
            raise AssertionError("missed eyes with first-stage boxes %s: %s, expected %s" % (boxes, got, eyes[want]))


def check_fitted_margin():
    """The last stage's target: inside the image it is the eye's square; where the image cuts it,
    the cut side goes margin of the square's side beyond the border, never beyond the eye, and
    the side facing inwards keeps the centre."""
    bounds = (0, 0, 99, 79)
    cases = (  # (target, margin, expected box)
        ((10, 10, 49, 49), 0.1, (10, 10, 49, 49)),  # inside: as it is
        ((-10, 10, 29, 49), 0.0, (0, 10, 19, 49)),  # cut on the left, no margin: narrowed about the centre
        ((-10, 10, 29, 49), 0.1, (-4, 10, 19, 49)),  # 0.1 of 40 beyond the left border
        ((-2, 10, 37, 49), 0.1, (-2, 10, 35, 49)),  # the eye reaches 2 beyond it: no farther
        ((30, 50, 69, 89), 0.1, (30, 60, 69, 83)),  # cut below: narrowed down, 4 beyond the bottom
        ((70, 50, 109, 89), 0.05, (80, 60, 101, 81)),  # cut on the right and below, 2 beyond each
        ((0, 10, 39, 49), 0.1, (0, 10, 39, 49)),  # on the border, not cut
    )
    for gt, margin, want in cases:
        got = train_cascade.fitted(np.array(gt, np.float64), bounds, margin)
        if not np.allclose(got, want):
            raise AssertionError("fitted %s with margin %g: %s, expected %s" % (gt, margin, got, want))


def check_seed_blocks(kind, sets, end=None):
    """sets: (name, first seed, count) of training sets each drawn inside its own block of 100000
    seeds. None may overrun its block or reach into another set, nor, with end, into the seeds
    from end on (the held-out ones)."""
    for name, first, count in sets:
        if count > 100_000:
            raise AssertionError("%s %s from %d overrun their block: %d" % (name, kind, first, count))
    ordered = sorted(sets, key=lambda one: one[1]) + ([("held-out", end, 0)] if end is not None else [])
    for (n0, f0, c0), (n1, f1, _) in zip(ordered, ordered[1:]):
        if f0 + c0 > f1:
            raise AssertionError("%s %s from %d reach into the %s ones from %d" % (n0, kind, f0, n1, f1))


def check_frame_blocks():
    """The training frame sets the cascade's runs join never share a seed: the standard frames,
    the widened and weak blocks from WIDE_SEED0 and the centre and missed blocks from CENTRE_SEED0,
    each set inside its own block of 100000."""
    tc = train_cascade
    sets = [("standard", common.TRAIN_SEED0, 1200)]
    sets += [(name, tc.WIDE_SEED0 + 100_000 * k, count)
             for k, (name, count) in enumerate(tc.WIDE_FRAMES + tc.WEAK_FRAMES)]
    centre = (tc.CENTRE_FRAMES + tc.MISSED_FRAMES + tc.MORE_MISSED_FRAMES + tc.EXTRA_MISSED_FRAMES
              + tc.FOURTH_MISSED_FRAMES + tc.FIFTH_MISSED_FRAMES)
    sets += [(name, tc.CENTRE_SEED0 + 100_000 * k, count) for k, (name, count) in enumerate(centre)]
    check_seed_blocks("frames", sets)


def check_eye_blocks():
    """The training eye image sets of the iris box and segmentation networks never share a seed
    and stay below the held-out seeds: the standard set and the refining run's one after it, the
    widened, weak and focus blocks from WIDE_SEED0, the segmentation's blocks from SEG_WEAK_SEED0
    and the glasses and wide blocks from GLASSES_WIDE_SEED0, each inside its own block of 100000.
    (Frames are another rendering; check_frame_blocks covers theirs.)"""
    ed = eye_data
    sets = [("standard", common.TRAIN_SEED0, 6000), ("refine", common.TRAIN_SEED0 + 6000, 8000)]
    blocks = [(ed.WIDE_SEED0, [v[:2] for v in ed.WIDE_EYES + ed.WEAK_EYES + ed.FOCUS_EYES]),
              (ed.SEG_WEAK_SEED0, ed.SEG_WEAK_EYES), (ed.GLASSES_WIDE_SEED0, [v[:2] for v in ed.GLASSES_WIDE_EYES])]
    sets += [(name, first + 100_000 * k, count) for first, entries in blocks
             for k, (name, count) in enumerate(entries)]
    check_seed_blocks("eyes", sets, end=common.EVAL_SEED0)


def check_kept_weights():
    """A run keeping its weights every few steps saves them under the step's name at those steps,
    the last one equal to the run's own checkpoint, and learns exactly what it learns without."""
    cases = (  # (steps, keep_every, steps expected kept)
        (7, 3, [3, 6]),
        (6, 3, [3, 6]),
        (4, 0, []),
        (2, 5, []),
    )
    saved = {}

    def record(name, model, step, extra=None, folder=None):
        saved[name] = (step, {k: v.clone() for k, v in model.state_dict().items()})

    def run(steps, keep_every):
        saved.clear()
        torch.manual_seed(3)
        model = torch.nn.Linear(4, 2)
        x = torch.randn(8, 4)

        def batch_loss(rng):
            noise = torch.from_numpy(rng.standard_normal((8, 4)).astype(np.float32))
            return ((model(x + noise) - 1) ** 2).mean(), ""

        common.fit("net", model, steps, 1e-2, 0, batch_loss, lambda text: None, checkpoint_every=100,
                   keep_every=keep_every)
        return dict(saved)

    save, load = common.save_checkpoint, common.load_checkpoint
    common.save_checkpoint, common.load_checkpoint = record, lambda name, model, folder=None: 0
    try:
        for steps, keep_every, want in cases:
            got = run(steps, keep_every)
            plain = run(steps, 0)
            kept = sorted(got[n][0] for n in got if n != "net")
            if kept != want or any("net_s%d" % k not in got for k in want):
                raise AssertionError("%d steps keeping every %d: kept %s, expected %s" % (steps, keep_every,
                                                                                          sorted(got), want))
            final = got["net"][1]
            if any(not torch.equal(final[k], plain["net"][1][k]) for k in final):
                raise AssertionError("keeping every %d steps changed what the run learned" % keep_every)
            if steps in want and any(not torch.equal(final[k], got["net_s%d" % steps][1][k]) for k in final):
                raise AssertionError("the weights kept at the last step differ from the run's checkpoint")
            if len(want) > 1 and all(torch.equal(got["net_s%d" % want[0]][1][k], final[k]) for k in final):
                raise AssertionError("the weights kept at step %d are the last ones" % want[0])
    finally:
        common.save_checkpoint, common.load_checkpoint = save, load


def check_average_exports(folder):
    """Averaging exported networks: the mean of a network with itself exports to its own bytes,
    and the mean does not depend on the order of the folders, for networks whose batch norms
    have statistics of their own (one training step each)."""
    nets_by_folder = {}
    for seed in (0, 1):
        model = nets.build("rnet", seed=seed)
        step("rnet", model)
        sub = os.path.join(folder, "average-%d" % seed)
        export.export("rnet", model, sub)
        nets_by_folder[seed] = sub

    def exported_mean(seeds):
        model = nets.build("rnet")
        states = average_checkpoints.exported_states("rnet", [nets_by_folder[s] for s in seeds])
        model.load_state_dict(average_checkpoints.average(states))
        model.eval()
        return model.export().bin_bytes()

    def file_of(seed):
        with open(os.path.join(nets_by_folder[seed], "rnet.bin"), "rb") as f:
            return f.read()

    cases = (  # (folders averaged; one folder: its file, two: their mean in that order)
        ((0, 0), (0,)),
        ((1, 1), (1,)),
        ((0, 1), (1, 0)),
    )
    for seeds, same_as in cases:
        want = file_of(same_as[0]) if len(same_as) == 1 else exported_mean(same_as)
        if exported_mean(seeds) != want:
            raise AssertionError("mean of the exports %s differs from that of %s" % (seeds, same_as))


def check_runtime(name, model, folder, lib):
    export.export(name, model, folder)
    net = runtime.Net.from_files(os.path.join(folder, name), lib)
    c, h, w = nets.INPUT_SHAPES[name]
    img = grey(1, h, w)[0]
    x = nets.normalise(img)[None, None].repeat(1, c, 1, 1)
    want = [o.numpy() for o in nets.reference_outputs(name, model, x)]
    got = net.run(x[0].numpy(), list(nets.OUTPUT_BLOBS[name]))
    worst = 0.0
    for g, e in zip(got, want):
        if g.shape != e.reshape(g.shape).shape or g.size != e.size:
            raise AssertionError("%s: shape %s, expected %s" % (name, g.shape, e.shape))
        tol = max(1e-4 * float(e.max() - e.min()), 1e-6)
        d = float(np.abs(g - e.reshape(g.shape)).max())
        if d > tol:
            raise AssertionError("%s: runtime differs from PyTorch by %g (tolerance %g)" % (name, d, tol))
        worst = max(worst, d)
    return worst


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nn-lib", default=None)
    a = ap.parse_args()
    torch.set_num_threads(4)
    torch.manual_seed(0)
    check_centre_loss()
    check_stage_loss_shares()
    check_missed_eyes()
    check_fitted_margin()
    check_frame_blocks()
    check_eye_blocks()
    check_kept_weights()
    with tempfile.TemporaryDirectory() as folder:
        check_average_exports(folder)
        for name in nets.NETWORKS:
            model = nets.build(name)
            loss = step(name, model)
            diff = check_runtime(name, model, folder, a.nn_lib)
            print("%s: loss %.4f, runtime max difference %.2g" % (name, loss, diff))
    for name in nets.NETWORKS:
        # Raises unless the export of the loaded weights equals the files.
        blob_loader.load(name)
        print("%s: installed weights read back exactly" % name)
    print("smoke test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
