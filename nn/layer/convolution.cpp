// Convolution.
#include "layer/convolution.h"

namespace ncnn {

// Derives num_input from the weight count, which is num_output * num_input * kh * kw: 4608 weights
// with 32 outputs and a 3x3 kernel give 4608 / 288 = 16 inputs. The product is taken in long long
// because the bounds allowed by load (65536 outputs, 4096-wide kernels) overflow an int.
int Convolution::load_param(const ParamDict& pd) {
    if (params.load(pd) != 0) return -1;
    const long long per_input = static_cast<long long>(params.num_output) *
                                params.geometry.kernel_w * params.geometry.kernel_h;
    // per_input is never zero here, since load refused non-positive outputs and kernel sizes; a
    // count that does not divide evenly is refused.
    if (params.weight_data_size % per_input != 0) return -1;
    num_input = static_cast<int>(params.weight_data_size / per_input);
    return 0;
}

int Convolution::load_model(ModelBin& mb) {
    return params.load_weights(mb, weight_data, bias_data);
}

int Convolution::forward(const Mat& bottom, Mat& top) const {
    return forward_fused(bottom, top, FusedTail());
}

int Convolution::forward_fused(const Mat& bottom, Mat& top, const FusedTail& tail) const {
    // load_model must have filled the weights before any forward call.
    if (weight_data.empty()) return -1;
    const kernels::ConvGeometry& g = params.geometry;
    // ncnn still runs a 1x1 convolution on a 1-D blob (after global pooling) as a fully
    // connected layer giving a 1-D blob.
    if (bottom.dims == 1 && g.kernel_w == 1 && g.kernel_h == 1) {
        // This fully connected path has no epilogue, so a fused tail is refused with kCannotFuse
        // rather than dropped.
        if (!tail.empty()) return kCannotFuse;
        if (bottom.w != num_input) return -1;
        top.create(params.num_output);
        if (top.empty()) return -100;
        // weight_data is read as a row-major num_output x num_input matrix, so each output is one
        // dot product plus its bias; the activation is applied in full here.
        kernels::sgemv(params.num_output, num_input, weight_data, num_input, bottom,
                       params.bias_term ? static_cast<const float*>(bias_data) : nullptr, top);
        params.activation.apply(top, params.num_output);
        return 0;
    }
    if (bottom.dims != 3 || bottom.c != num_input) return -1;
    kernels::Pads p;
    // Shaping comes before the epilogue because the epilogue checks the tail's addend against
    // top's shape.
    int ret = params.shape(bottom, p, top);
    if (ret != 0) return ret;
    kernels::Epilogue ep;
    if (!params.epilogue(top, tail, ep)) return kCannotFuse;
    ret = kernels::conv2d(bottom, p, params.pad_value, weight_data,
                          params.bias_term ? static_cast<const float*>(bias_data) : nullptr, 1, g,
                          top, ep);
    if (ret != 0) return ret;
    // ReLU was already applied by the epilogue; any other activation runs here over the finished
    // planes.
    params.activate(top);
    return 0;
}

}  // namespace ncnn
