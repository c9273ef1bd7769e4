// ReLU (ncnn type 26): x < 0 ? x * slope : x, in place.
#pragma once

#include "layer.h"

namespace ncnn {

namespace relu_param {
constexpr int kSlope = 0;
}

class ReLU : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    bool support_inplace() const override { return true; }
    int forward_inplace(Mat& blob) const override;

    float slope = 0.f;
};

}  // namespace ncnn
