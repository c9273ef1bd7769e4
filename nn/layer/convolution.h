// Convolution (ncnn type 6): im2col and a tiled matrix product, bias and a fused activation.
#pragma once

#include "layer.h"
#include "layer/convolution_params.h"

namespace ncnn {

class Convolution : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    int load_model(ModelBin& mb) override;
    int forward(const Mat& bottom, Mat& top) const override;
    bool support_fused_tail() const override { return true; }
    int forward_fused(const Mat& bottom, Mat& top, const FusedTail& tail) const override;

    ConvolutionParams params;
    int num_input = 0;
    Mat weight_data;  // [num_output][num_input][kh][kw]
    Mat bias_data;
};

}  // namespace ncnn
