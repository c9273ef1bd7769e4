// Sigmoid.
#include "layer/sigmoid.h"

#include "kernels/activation.h"

namespace ncnn {

int Sigmoid::forward_inplace(Mat& blob) const {
    float* p = blob;
    // total() is cstep * c, so the gap elements between channels are transformed along with the
    // data.
    const size_t n = blob.total();
    for (size_t i = 0; i < n; i++) p[i] = kernels::sigmoid(p[i]);
    return 0;
}

}  // namespace ncnn
