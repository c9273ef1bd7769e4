// The layer interface every kind of layer implements, and the table from ncnn's layer type
// numbers to our layers.
#pragma once

#include <memory>
#include <vector>

#include "modelbin.h"
#include "ncnn/mat.h"
#include "paramdict.h"

namespace ncnn {

// Steps that follow a layer in the graph and that it can apply in its own store instead: add a
// blob of its output's shape (a residual connection), then ReLU or PReLU.
struct FusedTail {
    const Mat* addend = nullptr;
    bool relu = false;
    const float* slopes = nullptr;  // PReLU slopes, one per output channel or one for all
    bool one_slope = false;

    bool empty() const { return !addend && !relu && !slopes; }
};

// Layers are immutable once loaded: forward is const and keeps no state, so one layer serves
// any number of concurrent extractors.
class Layer {
  public:
    virtual ~Layer() = default;

    // Parameters; 0, or -1 when a value is out of range or names a feature we do not run.
    virtual int load_param(const ParamDict& pd) {
        (void)pd;
        return 0;
    }
    // Weights, read in ncnn's order; 0, or -1 on a malformed or truncated weight blob.
    virtual int load_model(ModelBin& mb) {
        (void)mb;
        return 0;
    }
    // Whether the layer can run with that many bottoms and tops.
    virtual bool accepts(int bottom_count, int top_count) const {
        return bottom_count == 1 && top_count == 1;
    }

    // Layers that can overwrite their single input say so and implement forward_inplace.
    virtual bool support_inplace() const { return false; }
    virtual int forward_inplace(Mat& blob) const {
        (void)blob;
        return -1;
    }

    // Computes tops (sized by the caller) from bottoms; 0 or a negative error code (-1 shapes
    // the layer cannot take, -100 allocation failure). The default runs one-blob layers.
    virtual int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const;
    virtual int forward(const Mat& bottom, Mat& top) const;

    // Layers that can finish their output with a FusedTail say so and implement forward_fused:
    // forward, then the tail's steps, in one pass. It returns kCannotFuse, having done nothing,
    // when this input's output does not fit the tail (the caller then runs the steps apart).
    static constexpr int kCannotFuse = 1;
    virtual bool support_fused_tail() const { return false; }
    virtual int forward_fused(const Mat& bottom, Mat& top, const FusedTail& tail) const {
        (void)bottom, (void)top, (void)tail;
        return kCannotFuse;
    }

    int typeindex = -1;
    std::vector<int> bottoms;
    std::vector<int> tops;
};

// ncnn's type numbers of the layers we run.
enum LayerType {
    kLayerConcat = 5,
    kLayerConvolution = 6,
    kLayerFlatten = 14,
    kLayerInnerProduct = 15,
    kLayerInput = 16,
    kLayerPooling = 21,
    kLayerPReLU = 23,
    kLayerReLU = 26,
    kLayerReshape = 27,
    kLayerSigmoid = 30,
    kLayerSoftmax = 32,
    kLayerSplit = 33,
    kLayerBinaryOp = 40,
    kLayerConvolutionDepthWise = 42,
    kLayerPermute = 47,
    kLayerInterp = 50,
};

// A new layer for a type number; null for a type we do not run.
std::unique_ptr<Layer> create_layer(int typeindex);

}  // namespace ncnn
