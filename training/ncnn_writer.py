"""Writes a layer graph in ncnn's binary parameter format (.param.bin) and its weight file (.bin).

Blob indices follow ncnn2mem: a blob takes the next index the first time it appears as a top.
"""

import struct

import numpy as np

MAGIC = 7767517

LAYER_TYPES = {
    "BatchNorm": 2,
    "Concat": 5,
    "Convolution": 6,
    "Flatten": 14,
    "InnerProduct": 15,
    "Input": 16,
    "Pooling": 21,
    "PReLU": 23,
    "ReLU": 26,
    "Reshape": 27,
    "Sigmoid": 30,
    "Softmax": 32,
    "Split": 33,
    "BinaryOp": 40,
    "ConvolutionDepthWise": 42,
    "Permute": 47,
    "Interp": 50,
}


class Graph:
    """An ordered list of ncnn layers with their params and weight buffers."""

    def __init__(self):
        self.layers = []
        self.blobs = {}

    def blob(self, name):
        return self.blobs[name]

    def add(self, kind, bottoms, tops, params=(), weights=()):
        """params: (id, value) pairs; a Python float is written as float bits, an int as int bits,
        a list as a -233xx array. weights: (tagged, array) pairs in the order the layer reads them."""
        for b in bottoms:
            if b not in self.blobs:
                raise ValueError("bottom %s used before it is produced" % b)
        for t in tops:
            if t in self.blobs:
                raise ValueError("blob %s produced twice" % t)
            self.blobs[t] = len(self.blobs)
        self.layers.append((kind, list(bottoms), list(tops), list(params), list(weights)))
        return tops[0] if len(tops) == 1 else tops

    @staticmethod
    def _word(v):
        if isinstance(v, float):
            return struct.pack("<f", v)
        return struct.pack("<i", int(v))

    def param_bytes(self):
        out = [struct.pack("<iii", MAGIC, len(self.layers), len(self.blobs))]
        for kind, bottoms, tops, params, _ in self.layers:
            out.append(struct.pack("<iii", LAYER_TYPES[kind], len(bottoms), len(tops)))
            out += [struct.pack("<i", self.blobs[b]) for b in bottoms + tops]
            for pid, v in params:
                if isinstance(v, (list, tuple)):
                    out.append(struct.pack("<ii", -23300 - pid, len(v)))
                    out += [self._word(x) for x in v]
                else:
                    out.append(struct.pack("<i", pid) + self._word(v))
            out.append(struct.pack("<i", -233))
        return b"".join(out)

    def bin_bytes(self):
        out = []
        for _, _, _, _, weights in self.layers:
            for tagged, arr in weights:
                if tagged:
                    out.append(struct.pack("<I", 0))
                out.append(np.ascontiguousarray(arr, dtype="<f4").tobytes())
        return b"".join(out)

    def save(self, stem):
        with open(stem + ".param.bin", "wb") as f:
            f.write(self.param_bytes())
        with open(stem + ".bin", "wb") as f:
            f.write(self.bin_bytes())

    def counts(self):
        return len(self.layers), len(self.blobs)
