// Default forward of one-blob layers, and the layer table.
#include "layer.h"

#include "layer/binaryop.h"
#include "layer/concat.h"
#include "layer/convolution.h"
#include "layer/convolutiondepthwise.h"
#include "layer/flatten.h"
#include "layer/innerproduct.h"
#include "layer/input.h"
#include "layer/interp.h"
#include "layer/permute.h"
#include "layer/pooling.h"
#include "layer/prelu.h"
#include "layer/relu.h"
#include "layer/reshape.h"
#include "layer/sigmoid.h"
#include "layer/softmax.h"
#include "layer/split.h"

namespace ncnn {

int Layer::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs) const {
    // The vector form handles only exactly one bottom and one top. Other counts give -1 unless a
    // layer overrides it.
    if (bottom_blobs.size() != 1 || top_blobs.size() != 1) return -1;
    return forward(bottom_blobs[0], top_blobs[0]);
}

int Layer::forward(const Mat& bottom, Mat& top) const {
    // The default single-blob forward works only through forward_inplace on a clone. A layer
    // without in-place support must override this form, or it returns -1.
    if (!support_inplace()) return -1;
    top = bottom.clone();
    // A failed clone is reported as an allocation failure.
    if (top.empty()) return -100;
    return forward_inplace(top);
}

namespace {

template <typename T>
std::unique_ptr<Layer> make() {
    return std::unique_ptr<Layer>(new T);
}

struct Entry {
    int typeindex;
    std::unique_ptr<Layer> (*create)();
};

// Searched linearly in create_layer, so the first entry with a matching number wins and the order
// of entries does not otherwise matter.
const Entry kLayers[] = {
    {kLayerConcat, make<Concat>},     {kLayerConvolution, make<Convolution>},
    {kLayerFlatten, make<Flatten>},   {kLayerInnerProduct, make<InnerProduct>},
    {kLayerInput, make<Input>},       {kLayerPooling, make<Pooling>},
    {kLayerPReLU, make<PReLU>},       {kLayerReLU, make<ReLU>},
    {kLayerReshape, make<Reshape>},   {kLayerSigmoid, make<Sigmoid>},
    {kLayerSoftmax, make<Softmax>},   {kLayerSplit, make<Split>},
    {kLayerBinaryOp, make<BinaryOp>}, {kLayerConvolutionDepthWise, make<ConvolutionDepthWise>},
    {kLayerPermute, make<Permute>},   {kLayerInterp, make<Interp>},
};

}  // namespace

std::unique_ptr<Layer> create_layer(int typeindex) {
    for (const Entry& e : kLayers) {
        if (e.typeindex == typeindex) {
            std::unique_ptr<Layer> layer = e.create();
            // The type number is stamped here, after construction, not by the layer's constructor.
            layer->typeindex = typeindex;
            return layer;
        }
    }
    // An unknown type number gives null, and the caller must check for it.
    return nullptr;
}

}  // namespace ncnn
