// Which layers of a loaded graph can take the residual add and the activation that follow them
// into their own store.
#pragma once

#include <memory>
#include <vector>

#include "layer.h"

namespace ncnn {

// For one layer: the layers it can absorb, in graph order (-1: none). The add layer's other
// bottom is addend_blob, made by a layer before this one; the activation (ReLU without slope or
// PReLU) follows the add when there is one, else the layer itself. Every blob in between has no
// other reader.
struct Fusion {
    int add_layer = -1;
    int addend_blob = -1;
    int act_layer = -1;
    // A 1x1 convolution (with its activation, if it absorbs one) whose only reader is a
    // depthwise convolution without a residual add: the depthwise layer, which then runs with it
    // band of rows by band of rows (run_in_bands), so that the 1x1 output, the larger blob of
    // the two, is never made whole.
    int banded_layer = -1;

    bool any() const { return add_layer >= 0 || act_layer >= 0; }
};

// One entry per layer. producer and consumers as the loader counts them per blob.
std::vector<Fusion> plan_fusions(const std::vector<std::unique_ptr<Layer>>& layers,
                                 const std::vector<int>& producer,
                                 const std::vector<int>& consumers);

// Runs a 1x1 layer and the depthwise layer it is planned with (Fusion::banded_layer) together on
// bottom, each finished by its tail (activations only), in bands of output rows, each band of
// the 1x1 output made just before the depthwise kernel reads it: the same values as the layers
// one after the other, bit for bit. top is the depthwise layer's finished output. 0, an error
// of the layers' forward, or Layer::kCannotFuse (top left empty) for inputs the bands do not
// serve.
int run_in_bands(const Layer& pointwise, const Layer& depthwise, const Mat& bottom, Mat& top,
                 const FusedTail& pointwise_tail, const FusedTail& depthwise_tail);

// The tail of layer l's fusion as far as the layers in `needed` go (layers not needed in this
// inference are left out, and with them what follows); its blobs taken from blobs. `last` is the
// last layer absorbed (l itself when none). Empty when the addend has not been made.
FusedTail tail_for(const std::vector<std::unique_ptr<Layer>>& layers, const Fusion& f,
                   const std::vector<char>& needed, const std::vector<Mat>& blobs, int l,
                   int& last);

}  // namespace ncnn
