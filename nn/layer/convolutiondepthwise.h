// ConvolutionDepthWise (ncnn type 42): grouped convolution, with a direct kernel for the pure
// depthwise case (groups = input channels = output channels).
#pragma once

#include "layer.h"
#include "layer/convolution_params.h"

namespace ncnn {

class ConvolutionDepthWise : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    int load_model(ModelBin& mb) override;
    int forward(const Mat& bottom, Mat& top) const override;
    bool support_fused_tail() const override { return true; }
    int forward_fused(const Mat& bottom, Mat& top, const FusedTail& tail) const override;

    ConvolutionParams params;
    int group = 1;
    int num_input = 0;
    Mat weight_data;  // [group][num_output/group][num_input/group][kh][kw]
    Mat bias_data;
};

}  // namespace ncnn
