// Softmax.
#include "layer/softmax.h"

#include <cfloat>
#include <cmath>

namespace ncnn {

int Softmax::load_param(const ParamDict& pd) {
    axis = pd.get(softmax_param::kAxis, 0);
    // ncnn refuses the old (pre-fix) meaning of a non-zero axis.
    if (axis != 0 && pd.get(softmax_param::kFixBug0, 0) == 0) return -1;
    return 0;
}

namespace {

// Softmax over n values spaced stride apart.
void softmax_strided(float* p, int n, size_t stride) {
    float m = -FLT_MAX;
    for (int i = 0; i < n; i++) m = p[i * stride] > m ? p[i * stride] : m;
    float sum = 0.f;
    for (int i = 0; i < n; i++) {
        // exp(0) is 1 exactly: the largest value needs no call (half the calls over pairs).
        const float v = p[i * stride];
        p[i * stride] = v == m ? 1.f : std::exp(v - m);
        sum += p[i * stride];
    }
    for (int i = 0; i < n; i++) p[i * stride] /= sum;
}

}  // namespace

int Softmax::forward_inplace(Mat& blob) const {
    const int dims = blob.dims;
    const int pos = axis < 0 ? dims + axis : axis;
    if (pos < 0 || pos >= dims) return -1;
    float* p = blob;
    const int w = blob.w, h = blob.h, c = blob.c;
    const size_t plane = blob.cstep;
    if (dims == 1) {
        softmax_strided(p, w, 1);
    } else if (dims == 2) {
        if (pos == 0)
            for (int x = 0; x < w; x++) softmax_strided(p + x, h, w);
        else
            for (int y = 0; y < h; y++) softmax_strided(p + static_cast<size_t>(y) * w, w, 1);
    } else if (pos == 0) {
        for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) softmax_strided(p + i, c, plane);
    } else if (pos == 1) {
        for (int q = 0; q < c; q++)
            for (int x = 0; x < w; x++) softmax_strided(p + q * plane + x, h, w);
    } else {
        for (int q = 0; q < c; q++)
            for (int y = 0; y < h; y++)
                softmax_strided(p + q * plane + static_cast<size_t>(y) * w, w, 1);
    }
    return 0;
}

}  // namespace ncnn
