// Grouped and depthwise convolution.
#include "layer/convolutiondepthwise.h"

namespace ncnn {

int ConvolutionDepthWise::load_param(const ParamDict& pd) {
    if (params.load(pd) != 0) return -1;
    group = pd.get(conv_param::kGroup, 1);
    // Output channels must split evenly into the groups.
    if (group <= 0 || params.num_output % group != 0) return -1;
    // weight_data_size = group * (outch/group) * (inch/group) * kh * kw
    const long long per_input_group = static_cast<long long>(params.num_output / group) *
                                      params.geometry.kernel_w * params.geometry.kernel_h;
    // Example: 32 groups, 32 outputs and a 3x3 kernel give per_input_group = 1 * 9 = 9; 288
    // weights give 288 / 9 / 32 = 1 input channel per group, so num_input is 32.
    if (params.weight_data_size % per_input_group != 0) return -1;
    const long long inch_per_group = params.weight_data_size / per_input_group / group;
    // Rejects counts whose quotient is not a multiple of group: 2 groups, 9 per group and 27
    // weights give 27 / 9 / 2 = 1, and 1 * 9 * 2 = 18 is not 27.
    if (inch_per_group * per_input_group * group != params.weight_data_size) return -1;
    num_input = static_cast<int>(inch_per_group * group);
    return 0;
}

int ConvolutionDepthWise::load_model(ModelBin& mb) {
    return params.load_weights(mb, weight_data, bias_data);
}

int ConvolutionDepthWise::forward(const Mat& bottom, Mat& top) const {
    return forward_fused(bottom, top, FusedTail());
}

int ConvolutionDepthWise::forward_fused(const Mat& bottom, Mat& top, const FusedTail& tail) const {
    if (weight_data.empty()) return -1;
    if (bottom.dims != 3 || bottom.c != num_input) return -1;
    const float* bias = params.bias_term ? static_cast<const float*>(bias_data) : nullptr;
    // The direct kernel is used only when every group has exactly one input and one output
    // channel.
    const bool depthwise = group == num_input && group == params.num_output;
    kernels::Pads p;
    int ret = params.shape(bottom, p, top);
    if (ret != 0) return ret;
    kernels::Epilogue ep;
    if (!params.epilogue(top, tail, ep)) return kCannotFuse;
    // The depthwise kernel reads a zero border in place.
    if (depthwise && params.pad_value == 0.f) {
        // The pad offsets tell the kernel where the zero border lies, so no padded copy is built.
        kernels::depthwise_conv2d(bottom, weight_data, bias, params.geometry, p.left, p.top, top,
                                  ep);
    } else {
        Mat padded;
        // Other pad values, and the grouped case, read a padded copy, so the kernels are given
        // offsets 0.
        ret = kernels::pad_border(bottom, padded, p, params.pad_value);
        if (ret != 0) return ret;
        if (depthwise)
            kernels::depthwise_conv2d(padded, weight_data, bias, params.geometry, 0, 0, top, ep);
        else
            ret = kernels::conv2d(padded, weight_data, bias, group, params.geometry, top, ep);
        if (ret != 0) return ret;
    }
    // Runs any activation that the epilogue did not already apply.
    params.activate(top);
    return 0;
}

}  // namespace ncnn
