// Input (ncnn type 16): names the blob an extractor is fed; its sizes are hints only.
#pragma once

#include "layer.h"

namespace ncnn {

namespace input_param {
constexpr int kW = 0;
constexpr int kH = 1;
constexpr int kC = 2;
}  // namespace input_param

class Input : public Layer {
  public:
    bool accepts(int bottom_count, int top_count) const override {
        return bottom_count == 0 && top_count == 1;
    }
};

}  // namespace ncnn
