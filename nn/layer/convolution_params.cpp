// Reading convolution parameters, padding the input and shaping the output.
#include "layer/convolution_params.h"

namespace ncnn {

int ConvolutionParams::load(const ParamDict& pd) {
    using namespace conv_param;
    num_output = pd.get(kNumOutput, 0);
    kernels::ConvGeometry& g = geometry;
    g.kernel_w = pd.get(kKernelW, 0);
    g.kernel_h = pd.get(kKernelH, g.kernel_w);
    g.dilation_w = pd.get(kDilationW, 1);
    g.dilation_h = pd.get(kDilationH, g.dilation_w);
    g.stride_w = pd.get(kStrideW, 1);
    g.stride_h = pd.get(kStrideH, g.stride_w);
    pads.left = pd.get(kPadLeft, 0);
    pads.right = pd.get(kPadRight, pads.left);
    pads.top = pd.get(kPadTop, pads.left);
    pads.bottom = pd.get(kPadBottom, pads.top);
    pad_value = pd.get(kPadValue, 0.f);
    bias_term = pd.get(kBiasTerm, 0);
    weight_data_size = pd.get(kWeightDataSize, 0);
    // Sizes are bounded so that no product below can overflow an int.
    constexpr int kMaxSize = 1 << 12;
    constexpr int kMaxPad = 1 << 12;
    if (num_output <= 0 || num_output > (1 << 16) || weight_data_size <= 0) return -1;
    if (g.kernel_w <= 0 || g.kernel_h <= 0 || g.kernel_w > kMaxSize || g.kernel_h > kMaxSize)
        return -1;
    if (g.dilation_w <= 0 || g.dilation_h <= 0 || g.dilation_w > kMaxSize ||
        g.dilation_h > kMaxSize)
        return -1;
    if (g.stride_w <= 0 || g.stride_h <= 0 || g.stride_w > kMaxSize || g.stride_h > kMaxSize)
        return -1;
    if (pads.left > kMaxPad || pads.right > kMaxPad || pads.top > kMaxPad || pads.bottom > kMaxPad)
        return -1;
    if (pads.left < 0 || pads.right < 0 || pads.top < 0 || pads.bottom < 0) {
        kernels::Pads probe;
        if (!kernels::resolve_pads(pads, 1, 1, 1, 1, 1, 1, probe)) return -1;
    }
    if (pd.get(kInt8ScaleTerm, 0) != 0 || pd.get(kDynamicWeight, 0) != 0) return -1;
    if (!activation.set(pd.get(kActivationType, 0), pd.get_floats(kActivationParams))) return -1;
    return 0;
}

int ConvolutionParams::shape(const Mat& bottom, kernels::Pads& p, Mat& top) const {
    if (bottom.dims != 3 || bottom.empty()) return -1;
    const kernels::ConvGeometry& g = geometry;
    // Extended kernel sizes fit in an int: both factors are bounded at load.
    const int kext_w = g.kext_w(), kext_h = g.kext_h();
    if (!kernels::resolve_pads(pads, bottom.w, bottom.h, kext_w, kext_h, g.stride_w, g.stride_h, p))
        return -1;
    const long long wp = static_cast<long long>(bottom.w) + p.left + p.right;
    const long long hp = static_cast<long long>(bottom.h) + p.top + p.bottom;
    if (wp < kext_w || hp < kext_h) return -1;
    const int outw = static_cast<int>((wp - kext_w) / g.stride_w + 1);
    const int outh = static_cast<int>((hp - kext_h) / g.stride_h + 1);
    top.create(outw, outh, num_output);
    return top.empty() ? -100 : 0;
}

int ConvolutionParams::load_weights(ModelBin& mb, Mat& weight_data, Mat& bias_data) const {
    return mb.load_weights(weight_data_size, bias_term != 0, num_output, weight_data, bias_data);
}

bool ConvolutionParams::epilogue(const Mat& top, const FusedTail& tail,
                                 kernels::Epilogue& ep) const {
    ep = kernels::Epilogue();
    if (tail.addend) {
        const Mat& a = *tail.addend;
        if (a.dims != 3 || a.w != top.w || a.h != top.h || a.c != top.c || a.cstep != top.cstep ||
            a.elemsize != top.elemsize)
            return false;
        ep.addend = a;
    }
    // The loader fuses a tail only into a layer without an activation of its own.
    ep.relu = tail.relu || activation.type == kernels::kActReLU;
    ep.slopes = tail.slopes;
    ep.one_slope = tail.one_slope;
    return true;
}

void ConvolutionParams::activate(Mat& top) const {
    // ReLU is done by the epilogue; without an activation there is nothing to do, and the
    // channel views alone would cost more than some small layers' products.
    if (activation.type == kernels::kActReLU || activation.type == kernels::kActNone) return;
    const size_t plane = static_cast<size_t>(top.w) * top.h;
    for (int q = 0; q < top.c; q++) activation.apply(top.channel(q), plane);
}

}  // namespace ncnn
