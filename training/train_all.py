"""Trains all five networks from scratch with fixed seeds, exports them into models/ and measures
them with our runtime on held-out seeds.

  train_all.py [--only irisbox|seg|cascade ...] [--no-export] [--eval-only]

Checkpoints go to training/checkpoints/ (a rerun resumes from them), rendered data to
training/data/; delete both to start over. Training uses 4 threads per network; the three parts
may run as separate processes (--only) at the same time.

The iris box network gets a second, lower-rate run from its trained weights on a further set
(--irisbox-refine-steps); the segmentation network can get one too (--seg-refine-steps), which
the committed one did not: a 3000-step run moved its iris IoU from 0.870 to 0.871 and lowered
the share of pupil glints inside the iris class from 98.1 % to 97.7 %. The committed blobs came from runs that were resumed from their checkpoints while the recipe
grew (the same data, seeds and losses as here, with warm restarts of the learning rate), so a run
from scratch reproduces their quality, not their bytes.
"""

import argparse
import json
import os
import sys

import common
import export
import runtime
import synth_data
import train_cascade
import train_irisbox
import train_seg

PARTS = ("irisbox", "seg", "cascade")


def runtime_net(name, folder):
    return runtime.Net.from_files(os.path.join(folder, name))


def evaluate(synth, folder, parts, log):
    res = {}
    if "irisbox" in parts:
        net = runtime_net("RFB_Final_onnx", folder)
        res["irisbox"] = train_irisbox.evaluate(synth, lambda x: net.run(x, [119, 125]), log=log)
    if "seg" in parts:
        net = runtime_net("deepIrisSeg121", folder)
        res["seg"] = train_seg.evaluate(synth, lambda x: net.run(x, [127])[0], log=log)
    if "cascade" in parts:
        rt = {n: runtime_net(n, folder) for n in ("pnet", "rnet", "onet")}
        res["cascade"] = train_cascade.evaluate(synth, train_cascade.runtime_stage_fns(rt), log=log)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", nargs="*", default=list(PARTS), choices=PARTS)
    ap.add_argument("--out", default=os.path.join(common.CHECKPOINTS, "export"),
                    help="where the trained blobs are exported for evaluation")
    ap.add_argument("--install", action="store_true", help="also write the trained blobs into models/")
    ap.add_argument("--eval-only", action="store_true")
    ap.add_argument("--irisbox-steps", type=int, default=6000)
    ap.add_argument("--seg-steps", type=int, default=7000)
    ap.add_argument("--irisbox-refine-steps", type=int, default=3000)
    ap.add_argument("--seg-refine-steps", type=int, default=0)
    ap.add_argument("--cascade-steps", type=int, nargs=3, default=(4000, 3000, 7500))
    ap.add_argument("--frames", type=int, default=1200)
    a = ap.parse_args()
    log = common.Log("train_all")
    synth = synth_data.Synth()
    names = {"irisbox": ["RFB_Final_onnx"], "seg": ["deepIrisSeg121"], "cascade": ["pnet", "rnet", "onet"]}
    if not a.eval_only:
        if "irisbox" in a.only:
            train_irisbox.train(synth, a.irisbox_steps)
            if a.irisbox_refine_steps:
                train_irisbox.refine(synth, a.irisbox_refine_steps)
        if "seg" in a.only:
            train_seg.train(synth, a.seg_steps)
            if a.seg_refine_steps:
                train_seg.refine(synth, a.seg_refine_steps)
        if "cascade" in a.only:
            train_cascade.train(synth, tuple(a.cascade_steps), a.frames)
    for part in a.only:
        for name in names[part]:
            model = export.load(name, common.CHECKPOINTS)
            export.export(name, model, a.out)
            if a.install:
                export.export(name, model, export.MODELS)
    res = evaluate(synth, a.out, a.only, log)
    print(json.dumps(res, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
