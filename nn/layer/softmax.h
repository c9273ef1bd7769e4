// Softmax (ncnn type 32) along one axis, counted from the outermost; negative counts from the
// end. In place.
#pragma once

#include "layer.h"

namespace ncnn {

namespace softmax_param {
constexpr int kAxis = 0;
constexpr int kFixBug0 = 1;  // must be 1 with a non-zero axis, as ncnn demands
}  // namespace softmax_param

class Softmax : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    bool support_inplace() const override { return true; }
    int forward_inplace(Mat& blob) const override;

    int axis = 0;
};

}  // namespace ncnn
