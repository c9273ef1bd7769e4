// PReLU (ncnn type 23): negative values scaled by a learnt slope per channel (3-D), per row
// (2-D) or per element (1-D); one shared slope when num_slope is 1. In place.
#pragma once

#include "layer.h"

namespace ncnn {

namespace prelu_param {
constexpr int kNumSlope = 0;
}

class PReLU : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    int load_model(ModelBin& mb) override;
    bool support_inplace() const override { return true; }
    int forward_inplace(Mat& blob) const override;

    int num_slope = 0;
    Mat slope_data;
};

}  // namespace ncnn
