// Grouped and depthwise convolution.
#include "layer/convolutiondepthwise.h"

namespace ncnn {

int ConvolutionDepthWise::load_param(const ParamDict& pd) {
    if (params.load(pd) != 0) return -1;
    group = pd.get(conv_param::kGroup, 1);
    if (group <= 0 || params.num_output % group != 0) return -1;
    // weight_data_size = group * (outch/group) * (inch/group) * kh * kw
    const long long per_input_group = static_cast<long long>(params.num_output / group) *
                                      params.geometry.kernel_w * params.geometry.kernel_h;
    if (params.weight_data_size % per_input_group != 0) return -1;
    const long long inch_per_group = params.weight_data_size / per_input_group / group;
    if (inch_per_group * per_input_group * group != params.weight_data_size) return -1;
    num_input = static_cast<int>(inch_per_group * group);
    return 0;
}

int ConvolutionDepthWise::load_model(ModelBin& mb) {
    return params.load_weights(mb, weight_data, bias_data);
}

int ConvolutionDepthWise::forward(const Mat& bottom, Mat& top) const {
    if (weight_data.empty()) return -1;
    if (bottom.dims != 3 || bottom.c != num_input) return -1;
    Mat padded;
    int ret = params.prepare(bottom, padded, top);
    if (ret != 0) return ret;
    const float* bias = params.bias_term ? static_cast<const float*>(bias_data) : nullptr;
    if (group == num_input && group == params.num_output)
        kernels::depthwise_conv2d(padded, weight_data, bias, params.geometry, top);
    else
        ret = kernels::conv2d(padded, weight_data, bias, group, params.geometry, top);
    if (ret != 0) return ret;
    params.activate(top);
    return 0;
}

}  // namespace ncnn
