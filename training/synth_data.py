"""ctypes access to the synthetic renderer (libtolvane_synth_c.so): eye images and camera frames
with their labels, rendered into numpy buffers."""

import ctypes
import os

import numpy as np

import common

EYE_W, EYE_H = 640, 480
FRAME_W, FRAME_H = 3280, 1840
AUTO = -1.0e9
EYE_LABELS = 32
FRAME_LABELS = 4 + 2 * EYE_LABELS

# Widened looks (synth_c.h, TOLVANE_SYNTH_VARIETY_*): 0 standard, 1 every trait mixed, then one
# trait per value for held-out sets.
VARIETIES = ("standard", "wide", "small-iris", "eyebrow", "makeup", "low-contrast", "soft", "off-centre",
             "large-iris-lid", "small-pupil", "glasses", "bright-face", "tilt", "hair")
VARIETY = {name: i for i, name in enumerate(VARIETIES)}

# Rendering threads at most, lowered like the training threads (common.setup) on a shared machine.
MAX_THREADS = int(os.environ.get("TOLVANE_TRAIN_THREADS", 4))

# Eye label offsets.
L_HAS_EYE, L_CLOSED, L_PUPIL, L_IRIS, L_IRIS_BOX, L_EYE_BOX, L_VISIBLE = 0, 1, 4, 7, 15, 19, 31
F_HAS_PERSON, F_EYE0, F_EYE1 = 0, 4, 4 + EYE_LABELS


class Params(ctypes.Structure):
    _fields_ = [(n, ctypes.c_float) for n in (
        "eye_x", "eye_y", "iris_radius", "pupil_ratio", "rotation_deg", "roll_deg", "iris_aspect",
        "pupil_dx", "pupil_dy", "upper_lid", "lower_lid", "closed_chance", "lash_density",
        "focus_sigma", "motion_blur", "noise", "exposure", "vignetting", "iris_mean", "skin_level")]
    _fields_ += [("glints", ctypes.c_int32), ("stray_glints", ctypes.c_int32), ("negative", ctypes.c_int32),
                 ("variety", ctypes.c_int32)]


class FrameParams(ctypes.Structure):
    _fields_ = [("person", ctypes.c_int32), ("eye_distance", ctypes.c_float), ("tilt_deg", ctypes.c_float),
                ("centre_x", ctypes.c_float), ("centre_y", ctypes.c_float), ("out_chance", ctypes.c_float),
                ("eye", Params * 2)]


def find_library():
    return common.find_built("TOLVANE_SYNTH_LIB", "synth/libtolvane_synth_c.so")


def _ptr(a, ctype=ctypes.c_uint8):
    return None if a is None else a.ctypes.data_as(ctypes.POINTER(ctype))


class Synth:
    def __init__(self, path=None):
        self.lib = ctypes.CDLL(path or find_library())
        u8p, f32p = ctypes.POINTER(ctypes.c_uint8), ctypes.POINTER(ctypes.c_float)
        self.lib.tolvane_synth_render_eyes.argtypes = [
            ctypes.POINTER(ctypes.c_uint64), ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(ctypes.c_int32),
            ctypes.c_int32, ctypes.POINTER(Params), u8p, u8p, u8p, u8p, f32p, ctypes.c_int32]
        self.lib.tolvane_synth_render_frame.argtypes = [
            ctypes.c_uint64, ctypes.c_uint32, ctypes.POINTER(FrameParams), u8p, u8p, u8p, u8p, f32p]
        self.lib.tolvane_synth_default_params.argtypes = [ctypes.POINTER(Params)]
        self.lib.tolvane_synth_default_frame_params.argtypes = [ctypes.POINTER(FrameParams)]

    def params(self, **kw):
        p = Params()
        self.lib.tolvane_synth_default_params(ctypes.byref(p))
        for k, v in kw.items():
            setattr(p, k, v)
        return p

    def frame_params(self, **kw):
        p = FrameParams()
        self.lib.tolvane_synth_default_frame_params(ctypes.byref(p))
        for k, v in kw.items():
            setattr(p, k, v)
        return p

    def eyes(self, seeds, identities=None, eyes=None, params=None, masks=False, threads=4):
        """Renders len(seeds) eye images; returns images (n, 480, 640), visible masks or None,
        labels (n, 32)."""
        img, vis, _, _, lab = self.eyes_with_masks(seeds, identities, eyes, params, masks, False, threads)
        return img, vis, lab

    def eyes_with_masks(self, seeds, identities=None, eyes=None, params=None, visible=True, pupil_reflection=True,
                        threads=4):
        """As eyes(), with the pupil and reflection masks as well: images, visible, pupil and
        reflection masks (each None unless asked for), labels."""
        n = len(seeds)
        threads = min(threads, MAX_THREADS)
        s = np.ascontiguousarray(seeds, dtype=np.uint64)
        ids = np.ascontiguousarray(identities if identities is not None else (s % 100000), dtype=np.uint32)
        ev = np.ascontiguousarray(eyes if eyes is not None else (s // 7 % 2), dtype=np.int32)
        img = np.zeros((n, EYE_H, EYE_W), np.uint8)
        masks = lambda on: np.zeros((n, EYE_H, EYE_W), np.uint8) if on else None  # noqa: E731
        vis, pup, refl = masks(visible), masks(pupil_reflection), masks(pupil_reflection)
        lab = np.zeros((n, EYE_LABELS), np.float32)
        r = self.lib.tolvane_synth_render_eyes(
            _ptr(s, ctypes.c_uint64), _ptr(ids, ctypes.c_uint32), _ptr(ev, ctypes.c_int32), n,
            None if params is None else ctypes.byref(params), _ptr(img), _ptr(vis), _ptr(pup), _ptr(refl),
            _ptr(lab, ctypes.c_float), threads)
        if r != 0:
            raise RuntimeError("tolvane_synth_render_eyes failed")
        return img, vis, pup, refl, lab

    def frame(self, seed, identity=None, params=None):
        """Renders one frame; returns the image (1840, 3280) and its labels (68,)."""
        img = np.zeros((FRAME_H, FRAME_W), np.uint8)
        lab = np.zeros(FRAME_LABELS, np.float32)
        r = self.lib.tolvane_synth_render_frame(
            seed, identity if identity is not None else seed % 100000,
            None if params is None else ctypes.byref(params), _ptr(img), None, None, None, _ptr(lab, ctypes.c_float))
        if r != 0:
            raise RuntimeError("tolvane_synth_render_frame failed")
        return img, lab
