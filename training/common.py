"""Shared pieces of the training scripts: seeds, threads, checkpoints, the engines' image steps."""

import argparse
import math
import os
import time

import cv2
import numpy as np
import torch

import nets

HERE = os.path.dirname(os.path.abspath(__file__))
# Both may live elsewhere (TOLVANE_CHECKPOINTS, TOLVANE_DATA), e.g. on a scratch disk.
CHECKPOINTS = os.environ.get("TOLVANE_CHECKPOINTS", os.path.join(HERE, "checkpoints"))
DATA_CACHE = os.environ.get("TOLVANE_DATA", os.path.join(HERE, "data"))

# Seed ranges: training and held-out evaluation never share a seed or an identity.
TRAIN_SEED0 = 1_000_000
EVAL_SEED0 = 90_000_000
TRAIN_IDS = 40_000
EVAL_ID0 = 60_000


def setup(seed, threads=4):
    """Seeds everything; threads can be lowered with TOLVANE_TRAIN_THREADS when networks train
    side by side on a shared machine."""
    torch.set_num_threads(int(os.environ.get("TOLVANE_TRAIN_THREADS", threads)))
    torch.manual_seed(seed)
    np.random.seed(seed)
    cv2.setNumThreads(1)


def save_checkpoint(name, model, step, extra=None, folder=CHECKPOINTS):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".pt")
    tmp = path + ".tmp"
    torch.save({"model": model.state_dict(), "step": step, **(extra or {})}, tmp)
    os.replace(tmp, path)


def load_checkpoint(name, model, folder=CHECKPOINTS):
    path = os.path.join(folder, name + ".pt")
    if not os.path.exists(path):
        return 0
    state = torch.load(path, map_location="cpu")
    model.load_state_dict(state["model"])
    return state.get("step", 0)


def install_checkpoint(src, dst, folder=CHECKPOINTS):
    """Makes the weights of checkpoint src the ones exported as dst. dst keeps its step count, so
    a rerun does not take it for an unfinished run of its own."""
    state = torch.load(os.path.join(folder, src + ".pt"), map_location="cpu")
    state["step"] = torch.load(os.path.join(folder, dst + ".pt"), map_location="cpu").get("step", 0)
    tmp = os.path.join(folder, dst + ".pt.tmp")
    torch.save(state, tmp)
    os.replace(tmp, os.path.join(folder, dst + ".pt"))


def save_arrays(path, **arrays):
    """np.savez into path through a temporary file, so that another training process reading the
    same data cache never opens a half-written file."""
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "wb") as f:
        np.savez(f, **arrays)
    os.replace(tmp, path)


def to_input(u8, channels):
    """(n, h, w) grey bytes to the normalised (n, channels, h, w) network input."""
    x = nets.normalise(u8)
    if x.dim() == 2:
        x = x[None]
    return x[:, None].repeat(1, channels, 1, 1)


def resize(img, w, h):
    """The engines' bilinear resize (half-pixel centres)."""
    return cv2.resize(img, (w, h), interpolation=cv2.INTER_LINEAR)


def pad_crop(img, x, y, w, h):
    """The cascade's padded crop: zeros outside, the last row and column never copied."""
    out = np.zeros((h, w), np.uint8)
    ox, oy = min(x, 0), min(y, 0)
    x, y = max(x, 0), max(y, 0)
    cw = min(w + ox, img.shape[1] - 1 - x)
    ch = min(h + oy, img.shape[0] - 1 - y)
    if cw >= 1 and ch >= 1:
        out[-oy:-oy + ch, -ox:-ox + cw] = img[y:y + ch, x:x + cw]
    return out


class Log:
    def __init__(self, name):
        self.name = name
        self.t0 = time.time()

    def __call__(self, msg):
        print("[%s %6.0fs] %s" % (self.name, time.time() - self.t0, msg), flush=True)


def fit(name, model, steps, lr, seed, batch_loss, log, log_every=50, checkpoint_every=200, init_from=None,
        freeze_bn=False, keep_every=0):
    """AdamW with a cosine learning rate from a resumable checkpoint. batch_loss(rng) gives
    (loss tensor, text for the log) for one fresh batch. Without a checkpoint of its own, a run
    given init_from starts from that checkpoint's weights (a warm restart of the schedule).
    freeze_bn keeps the batch norms' statistics as they are (a network read back from its export
    has them folded into the weights) while their scales and shifts still learn. keep_every: also
    keep the weights every that many steps as checkpoint <name>_s<step>, e.g. to average several
    points along the run."""
    start = load_checkpoint(name, model)
    if start == 0 and init_from is not None:
        # An averaged checkpoint has no step count of its own, so its existence is what counts.
        if not os.path.exists(os.path.join(CHECKPOINTS, init_from + ".pt")):
            raise RuntimeError("no checkpoint %s to start %s from" % (init_from, name))
        load_checkpoint(init_from, model)
        log("%s starts from the weights of %s" % (name, init_from))
    model.train()
    if freeze_bn:
        for m in model.modules():
            if isinstance(m, torch.nn.BatchNorm2d):
                m.eval()
    opt = torch.optim.AdamW(model.parameters(), lr=lr, weight_decay=1e-4)
    rng = np.random.RandomState(seed + start)
    for step in range(start, steps):
        for g in opt.param_groups:
            g["lr"] = lr * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * step / steps)))
        loss, text = batch_loss(rng)
        opt.zero_grad()
        loss.backward()
        opt.step()
        if step % log_every == 0:
            log("%s step %d loss %.4f %s" % (name, step, loss.item(), text))
        if (step + 1) % checkpoint_every == 0 or step + 1 == steps:
            save_checkpoint(name, model, step + 1)
        if keep_every and (step + 1) % keep_every == 0:
            save_checkpoint("%s_s%d" % (name, step + 1), model, step + 1)
    model.eval()
    return model


def find_built(env, rel):
    """A library built in one of the repository's build folders: the path in environment variable
    env if set, else the newest rel among build folders configured without sanitizers (a
    sanitized library cannot be loaded into Python)."""
    path = os.environ.get(env)
    if path:
        return path
    root = os.path.dirname(HERE)
    hits = []
    for folder in os.listdir(root):
        lib = os.path.join(root, folder, rel)
        cache = os.path.join(root, folder, "CMakeCache.txt")
        if not folder.startswith("build") or not os.path.exists(lib) or not os.path.exists(cache):
            continue
        with open(cache) as f:
            if any(line.startswith("TOLVANE_SANITIZE:") and line.strip().split("=", 1)[1] for line in f):
                continue
        hits.append(lib)
    if not hits:
        raise RuntimeError("%s not found: build it or set %s" % (rel, env))
    return max(hits, key=os.path.getmtime)


def training_arguments(steps):
    """The command line that the iris box and segmentation scripts share: a first run of steps
    on count images, then an optional refining run."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--steps", type=int, default=steps)
    ap.add_argument("--count", type=int, default=6000)
    ap.add_argument("--refine-steps", type=int, default=0)
    return ap


def train_then_refine(train, refine, synth, a):
    """The first run of a script's network, then its refining run if one was asked for."""
    train(synth, a.steps, count=a.count)
    if a.refine_steps:
        refine(synth, a.refine_steps)
    return 0
