// Permute (ncnn type 47): reorders the axes of a 2-D or 3-D blob; 1-D passes through.
// 3-D order types name the output's (w, h, c): 0 w h c, 1 h w c, 2 w c h, 3 c w h, 4 h c w,
// 5 c h w. 2-D: 0 identity, 1 transpose.
#pragma once

#include "layer.h"

namespace ncnn {

namespace permute_param {
constexpr int kOrderType = 0;
}

class Permute : public Layer {
  public:
    int load_param(const ParamDict& pd) override {
        order_type = pd.get(permute_param::kOrderType, 0);
        return order_type >= 0 && order_type <= 5 ? 0 : -1;
    }
    int forward(const Mat& bottom, Mat& top) const override;

    int order_type = 0;
};

}  // namespace ncnn
