// InnerProduct.
#include "layer/innerproduct.h"

#include "kernels/gemm.h"

namespace ncnn {

int InnerProduct::load_param(const ParamDict& pd) {
    using namespace innerproduct_param;
    num_output = pd.get(kNumOutput, 0);
    bias_term = pd.get(kBiasTerm, 0);
    weight_data_size = pd.get(kWeightDataSize, 0);
    // weight_data_size is num_output * num_input: 1000 outputs with 2048000 weights give 2048
    // inputs. A remainder is refused.
    if (num_output <= 0 || weight_data_size <= 0 || weight_data_size % num_output != 0) return -1;
    num_input = weight_data_size / num_output;
    if (pd.get(kInt8ScaleTerm, 0) != 0) return -1;
    if (!activation.set(pd.get(kActivationType, 0), pd.get_floats(kActivationParams))) return -1;
    return 0;
}

int InnerProduct::load_model(ModelBin& mb) {
    return mb.load_weights(weight_data_size, bias_term != 0, num_output, weight_data, bias_data);
}

int InnerProduct::forward(const Mat& bottom, Mat& top) const {
    if (weight_data.empty() || bottom.empty()) return -1;
    const float* bias = bias_term ? static_cast<const float*>(bias_data) : nullptr;
    // Each row of a 2-D batch is an independent product; with num_input 4 and bottom 4 x 3, top is
    // num_output x 3.
    if (bottom.dims == 2 && bottom.w == num_input) {
        top.create(num_output, bottom.h);
        if (top.empty()) return -100;
        for (int y = 0; y < bottom.h; y++) {
            kernels::sgemv(num_output, num_input, weight_data, num_input, bottom.row(y), bias,
                           top.row(y));
            activation.apply(top.row(y), num_output);
        }
        return 0;
    }
    // Any other shape counts its values: a 7x7x64 blob holds 3136 and needs num_input 3136.
    const size_t count = static_cast<size_t>(bottom.w) * bottom.h * bottom.c;
    if (count != static_cast<size_t>(num_input)) return -1;
    // The reshape gives the values in contiguous (c, h, w) order, as the weight rows expect.
    Mat flat = bottom.reshape(num_input);
    if (flat.empty()) return -100;
    top.create(num_output);
    if (top.empty()) return -100;
    kernels::sgemv(num_output, num_input, weight_data, num_input, flat, bias, top);
    activation.apply(top, num_output);
    return 0;
}

}  // namespace ncnn
