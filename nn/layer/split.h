// Split (ncnn type 33): every top shares the bottom's data.
#pragma once

#include "layer.h"

namespace ncnn {

class Split : public Layer {
  public:
    bool accepts(int bottom_count, int top_count) const override {
        return bottom_count == 1 && top_count >= 1;
    }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
        for (Mat& t : tops) t = bottoms[0];
        return 0;
    }
};

}  // namespace ncnn
