// PReLU.
#include "layer/prelu.h"

#include <algorithm>

namespace ncnn {

int PReLU::load_param(const ParamDict& pd) {
    num_slope = pd.get(prelu_param::kNumSlope, 0);
    // A count of zero or below fails loading, so forward_inplace is left with a positive count to
    // check blob shapes against.
    return num_slope > 0 ? 0 : -1;
}

int PReLU::load_model(ModelBin& mb) {
    slope_data = mb.load(num_slope, ModelBin::kRaw);
    return slope_data.empty() ? -1 : 0;
}

namespace {

void prelu_span(float* p, size_t n, float slope) {
    // Branch-free form of x >= 0 ? x : x * slope; for x = -2 and slope 0.25 this gives 0 + -2 *
    // 0.25 = -0.5.
    for (size_t i = 0; i < n; i++) p[i] = std::max(p[i], 0.f) + std::min(p[i], 0.f) * slope;
}

}  // namespace

int PReLU::forward_inplace(Mat& blob) const {
    if (slope_data.empty()) return -1;
    const float* slope = slope_data;
    if (blob.dims == 1) {
        if (num_slope == 1) {
            prelu_span(blob, blob.w, slope[0]);
            return 0;
        }
        // Otherwise each element takes its own slope, so the count must equal w.
        if (num_slope != blob.w) return -1;
        float* p = blob;
        for (int i = 0; i < blob.w; i++)
            p[i] = std::max(p[i], 0.f) + std::min(p[i], 0.f) * slope[i];
        return 0;
    }
    // Rows of a 2-D blob and channels of a 3-D blob each take one slope.
    const int groups = blob.dims == 2 ? blob.h : blob.c;
    // A single slope is shared by every group; any other count must match the number of groups.
    if (num_slope != 1 && num_slope != groups) return -1;
    const size_t span =
        blob.dims == 2 ? static_cast<size_t>(blob.w) : static_cast<size_t>(blob.w) * blob.h;
    // 3-D channels start cstep apart, so the padding between channels is skipped; 2-D rows are w
    // apart and dense.
    const size_t step = blob.dims == 2 ? static_cast<size_t>(blob.w) : blob.cstep;
    float* p = blob;
    for (int g = 0; g < groups; g++) prelu_span(p + g * step, span, slope[num_slope == 1 ? 0 : g]);
    return 0;
}

}  // namespace ncnn
