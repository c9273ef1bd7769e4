// Concat (ncnn type 5): joins bottoms of one rank along an axis counted from the outermost
// (1-D: append; 2-D: 0 rows, 1 columns; 3-D: 0 channels, 1 rows, 2 columns).
#pragma once

#include "layer.h"

namespace ncnn {

namespace concat_param {
constexpr int kAxis = 0;
}

class Concat : public Layer {
  public:
    int load_param(const ParamDict& pd) override {
        axis = pd.get(concat_param::kAxis, 0);
        return 0;
    }
    bool accepts(int bottom_count, int top_count) const override {
        return bottom_count >= 1 && top_count == 1;
    }
    int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override;

    int axis = 0;
};

}  // namespace ncnn
