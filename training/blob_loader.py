"""Reads an exported network (models/<name>.param.bin and models/<name>.bin) back into its PyTorch
module, so that training can go on from the weights that are installed.

  blob_loader.py [--folder DIR] [names ...]   loads each network and checks that exporting it
                                              again gives the same bytes

A batch norm folded into its convolution at export comes back as the convolution's weights with
a batch norm that passes them through unchanged: mean 0, scale 1, shift the exported bias, and a
running variance whose square root with the norm's epsilon is 1 to well within half a float32
step, so that folding it again returns every weight bit for bit.
"""

import argparse
import os
import sys

import numpy as np
import torch

import export
import nets


def _identity_variance(eps):
    """The float32 running variance v for which sqrt(v + eps), in double as the export computes
    it, lies nearest to 1."""
    v = np.float32(1.0 - eps)
    candidates = [np.nextafter(v, np.float32(0)), v, np.nextafter(v, np.float32(2))]
    return min(candidates, key=lambda c: abs(float(np.sqrt(np.float64(c) + eps)) - 1.0))


def _read_weights(graph, data):
    """The weight arrays of every layer of graph, read from data in the order export wrote them,
    shaped as the graph's own arrays."""
    pos, out = 0, {}
    for index, (_, _, _, _, weights) in enumerate(graph.layers):
        arrays = []
        for tagged, arr in weights:
            if tagged:
                flag = int.from_bytes(data[pos:pos + 4], "little")
                if flag != 0:
                    raise ValueError("layer %d: weight tag %#x, only float32 is written" % (index, flag))
                pos += 4
            n = int(np.asarray(arr).size)
            arrays.append(np.frombuffer(data, "<f4", n, pos).reshape(np.asarray(arr).shape).copy())
            pos += 4 * n
        out[index] = arrays
    if pos != len(data):
        raise ValueError("weight file has %d bytes, the network reads %d" % (len(data), pos))
    return out


def _assign(modules, arrays):
    t = [torch.from_numpy(a) for a in arrays]
    with torch.no_grad():
        if isinstance(modules[0], torch.nn.Conv2d):
            conv, bn = modules
            conv.weight.copy_(t[0].view_as(conv.weight))
            if bn is not None:
                bn.weight.fill_(1.0)
                bn.bias.copy_(t[1])
                bn.running_mean.zero_()
                bn.running_var.fill_(float(_identity_variance(bn.eps)))
            elif conv.bias is not None:
                conv.bias.copy_(t[1])
            elif bool(t[1].any()):
                raise ValueError("a convolution without bias has a non-zero bias in the file")
        elif isinstance(modules[0], torch.nn.PReLU):
            modules[0].weight.copy_(t[0].view_as(modules[0].weight))
        elif isinstance(modules[0], torch.nn.Linear):
            modules[0].weight.copy_(t[0].view_as(modules[0].weight))
            modules[0].bias.copy_(t[1])
        else:
            raise TypeError("no reader for %s" % type(modules[0]).__name__)


def load(name, folder=export.MODELS):
    """The network name with the weights of folder/<name>.bin, in eval mode. Raises ValueError if
    the files do not describe this architecture or exporting the result does not give them back."""
    model = nets.build(name)
    graph = model.export()
    with open(os.path.join(folder, name + ".param.bin"), "rb") as f:
        param = f.read()
    with open(os.path.join(folder, name + ".bin"), "rb") as f:
        weights = f.read()
    if param != graph.param_bytes():
        raise ValueError("%s: %s does not describe this architecture" % (name, folder))
    arrays = _read_weights(graph, weights)
    for index, modules in graph.sources.items():
        _assign(modules, arrays[index])
    model.eval()
    again = model.export()
    if again.bin_bytes() != weights or again.param_bytes() != param:
        raise ValueError("%s: exporting the loaded network does not give the file's bytes" % name)
    return model


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", default=export.MODELS)
    ap.add_argument("names", nargs="*", default=list(nets.NETWORKS))
    a = ap.parse_args()
    for name in a.names:
        load(name, a.folder)
        print("%s: loaded; its export gives the same bytes" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
