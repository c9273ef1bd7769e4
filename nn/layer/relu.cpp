// ReLU.
#include "layer/relu.h"

namespace ncnn {

int ReLU::load_param(const ParamDict& pd) {
    slope = pd.get(relu_param::kSlope, 0.f);
    return 0;
}

int ReLU::forward_inplace(Mat& blob) const {
    float* p = blob;
    const size_t n = blob.total();
    if (slope == 0.f) {
        for (size_t i = 0; i < n; i++) p[i] = p[i] < 0.f ? 0.f : p[i];
    } else {
        for (size_t i = 0; i < n; i++) p[i] = p[i] < 0.f ? p[i] * slope : p[i];
    }
    return 0;
}

}  // namespace ncnn
