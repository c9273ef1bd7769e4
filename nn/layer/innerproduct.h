// InnerProduct (ncnn type 15): fully connected, bias and a fused activation.
#pragma once

#include "kernels/activation.h"
#include "layer.h"

namespace ncnn {

namespace innerproduct_param {
constexpr int kNumOutput = 0;
constexpr int kBiasTerm = 1;
constexpr int kWeightDataSize = 2;
constexpr int kInt8ScaleTerm = 8;
constexpr int kActivationType = 9;
constexpr int kActivationParams = 10;
}  // namespace innerproduct_param

class InnerProduct : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    int load_model(ModelBin& mb) override;
    // A 2-D input whose width is num_input is a batch of rows (2-D output, num_output x h); any
    // other input is flattened in (c, h, w) order and must hold num_input values (1-D output).
    int forward(const Mat& bottom, Mat& top) const override;

    int num_output = 0;
    int num_input = 0;
    int bias_term = 0;
    int weight_data_size = 0;
    kernels::Activation activation;
    Mat weight_data;  // [num_output][num_input]
    Mat bias_data;
};

}  // namespace ncnn
