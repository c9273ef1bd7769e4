// Sigmoid (ncnn type 30): 1 / (1 + exp(-x)), input clamped to +-88.376, in place.
#pragma once

#include "layer.h"

namespace ncnn {

class Sigmoid : public Layer {
  public:
    bool support_inplace() const override { return true; }
    int forward_inplace(Mat& blob) const override;
};

}  // namespace ncnn
