// ReLU.
#include "layer/relu.h"

#include <algorithm>

namespace ncnn {

int ReLU::load_param(const ParamDict& pd) {
    slope = pd.get(relu_param::kSlope, 0.f);
    return 0;
}

int ReLU::forward_inplace(Mat& blob) const {
    float* p = blob;
    // total() is cstep * c, so the gap elements between 3-D channels are processed too.
    const size_t n = blob.total();
    // A zero slope needs no multiply: a plain clamp at zero.
    if (slope == 0.f) {
        for (size_t i = 0; i < n; i++) p[i] = std::max(p[i], 0.f);
    } else {
        for (size_t i = 0; i < n; i++) p[i] = std::max(p[i], 0.f) + std::min(p[i], 0.f) * slope;
    }
    return 0;
}

}  // namespace ncnn
