"""ctypes access to our inference runtime (libtolvane_nn_c.so, built from training/nn_c.cpp)."""

import ctypes

import numpy as np

import common


def find_library():
    return common.find_built("TOLVANE_NN_LIB", "training/libtolvane_nn_c.so")


_LIB = {}


def _lib(path=None):
    path = path or find_library()
    if path not in _LIB:
        lib = ctypes.CDLL(path)
        lib.tolvane_nn_load.restype = ctypes.c_void_p
        lib.tolvane_nn_load.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]
        lib.tolvane_nn_free.argtypes = [ctypes.c_void_p]
        lib.tolvane_nn_run.restype = ctypes.c_long
        lib.tolvane_nn_run.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_float), ctypes.c_int,
                                       ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_float), ctypes.c_long, ctypes.POINTER(ctypes.c_int)]
        _LIB[path] = lib
    return _LIB[path]


class Net:
    """One loaded network; run() feeds blob 0 and returns the outputs as (c, h, w) / (h, w) / (w,)."""

    def __init__(self, param, weights, lib=None):
        self.lib = _lib(lib)
        self.handle = self.lib.tolvane_nn_load(param, len(param), weights, len(weights))
        if not self.handle:
            raise RuntimeError("the runtime rejected the network")

    @classmethod
    def from_files(cls, stem, lib=None):
        with open(stem + ".param.bin", "rb") as f:
            p = f.read()
        with open(stem + ".bin", "rb") as f:
            w = f.read()
        return cls(p, w, lib)

    def __del__(self):
        if getattr(self, "handle", None):
            self.lib.tolvane_nn_free(self.handle)

    def run(self, x, outputs, capacity=1 << 20):
        x = np.ascontiguousarray(x, dtype=np.float32)
        c, h, w = x.shape
        blobs = (ctypes.c_int * len(outputs))(*outputs)
        out = np.zeros(capacity, np.float32)
        shapes = (ctypes.c_int * (4 * len(outputs)))()
        n = self.lib.tolvane_nn_run(self.handle, 0, x.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), w, h, c,
                                    len(outputs), blobs, out.ctypes.data_as(ctypes.POINTER(ctypes.c_float)),
                                    capacity, shapes)
        if n < 0:
            raise RuntimeError("inference failed")
        res, at = [], 0
        for k in range(len(outputs)):
            dims, ow, oh, oc = shapes[4 * k:4 * k + 4]
            size = ow * oh * oc
            shape = {1: (ow,), 2: (oh, ow), 3: (oc, oh, ow)}[dims]
            res.append(out[at:at + size].reshape(shape).copy())
            at += size
        return res
