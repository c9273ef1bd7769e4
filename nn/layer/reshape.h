// Reshape (ncnn type 27): same values in dense (c, h, w) order under a new shape. The keys
// present set the rank (w: 1-D; w, h: 2-D; w, h, c: 3-D); 0 copies the input's size of the
// same name, -1 is inferred. 4-D shapes and the old NHWC permute flag are refused.
#pragma once

#include "layer.h"

namespace ncnn {

namespace reshape_param {
constexpr int kW = 0;
constexpr int kH = 1;
constexpr int kC = 2;
constexpr int kPermute = 3;
constexpr int kD = 11;
constexpr int kNotGiven = -233;
}  // namespace reshape_param

class Reshape : public Layer {
  public:
    int load_param(const ParamDict& pd) override;
    int forward(const Mat& bottom, Mat& top) const override;

    int w = reshape_param::kNotGiven;
    int h = reshape_param::kNotGiven;
    int c = reshape_param::kNotGiven;
    int ndim = 1;
};

}  // namespace ncnn
