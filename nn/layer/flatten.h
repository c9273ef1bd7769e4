// Flatten (ncnn type 14): a 1-D blob of every value in (c, h, w) order, channel gaps removed.
#pragma once

#include "layer.h"

namespace ncnn {

class Flatten : public Layer {
  public:
    int forward(const Mat& bottom, Mat& top) const override {
        if (bottom.empty()) return -1;
        top = bottom.reshape(bottom.w * bottom.h * bottom.c);
        return top.empty() ? -100 : 0;
    }
};

}  // namespace ncnn
