"""Reads and writes the runtime's test fixtures: a network, inputs and the expected outputs.

Layout (int32 and float32, little-endian):
  "TVNF", version 1
  model name length, name bytes padded to 4: a name means models/<name>.param.bin and .bin;
    an empty name is followed by param length, param bytes, bin length, bin bytes
  case count, then per case:
    input count; per input: blob, kind
      kind 0, a tensor: dims, w, h, c, then w*h*c floats in (c, h, w) order
      kind 1, a grey image: w, h, channels (1 or 3), then w*h bytes padded to 4; the network input
        is from_pixels (GRAY or GRAY2BGR) and (v - 127.5) x 0.0078431
    output count; per output: blob, dims, w, h, c, floats
"""

import struct

import numpy as np

MAGIC = b"TVNF"


def _pad4(b):
    return b + b"\0" * (-len(b) % 4)


def ncnn_shape(a):
    """(dims, w, h, c) of a (c, h, w), (h, w) or (w,) array."""
    a = np.asarray(a)
    if a.ndim == 1:
        return 1, a.shape[0], 1, 1
    if a.ndim == 2:
        return 2, a.shape[1], a.shape[0], 1
    return 3, a.shape[2], a.shape[1], a.shape[0]


def _tensor(a):
    a = np.ascontiguousarray(np.asarray(a, dtype="<f4"))
    return struct.pack("<4i", *ncnn_shape(a)) + a.tobytes()


def write(path, cases, model_name="", param=b"", weights=b""):
    """cases: list of (inputs, outputs); inputs: (blob, array) for a tensor or (blob, ("grey", u8
    image, channels)); outputs: (blob, array)."""
    out = [MAGIC, struct.pack("<i", 1)]
    name = model_name.encode()
    out.append(struct.pack("<i", len(name)) + _pad4(name))
    if not name:
        out.append(struct.pack("<i", len(param)) + param)
        out.append(struct.pack("<i", len(weights)) + weights)
    out.append(struct.pack("<i", len(cases)))
    for inputs, outputs in cases:
        out.append(struct.pack("<i", len(inputs)))
        for blob, x in inputs:
            if isinstance(x, tuple) and x[0] == "grey":
                img = np.ascontiguousarray(x[1], dtype=np.uint8)
                out.append(struct.pack("<5i", blob, 1, img.shape[1], img.shape[0], x[2]))
                out.append(_pad4(img.tobytes()))
            else:
                out.append(struct.pack("<2i", blob, 0) + _tensor(x))
        out.append(struct.pack("<i", len(outputs)))
        for blob, y in outputs:
            out.append(struct.pack("<i", blob) + _tensor(y))
    data = b"".join(out)
    with open(path, "wb") as f:
        f.write(data)
    return len(data)
