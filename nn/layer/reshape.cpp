// Reshape.
#include "layer/reshape.h"

namespace ncnn {

int Reshape::load_param(const ParamDict& pd) {
    using namespace reshape_param;
    w = pd.get(kW, kNotGiven);
    h = pd.get(kH, kNotGiven);
    c = pd.get(kC, kNotGiven);
    if (pd.get(kD, kNotGiven) != kNotGiven || pd.get(kPermute, 0) != 0) return -1;
    // The highest key present sets the rank: w = -1 with h = 4 gives a 2-D shape.
    ndim = c != kNotGiven ? 3 : h != kNotGiven ? 2 : 1;
    const int given[3] = {w, h, c};
    int inferred = 0;
    for (int i = 0; i < ndim; i++) {
        // Only -1 (inferred) and values of zero or more are accepted, with at most one -1 per
        // shape.
        if (given[i] == -1)
            inferred++;
        else if (given[i] < 0)
            return -1;
    }
    return inferred <= 1 ? 0 : -1;
}

int Reshape::forward(const Mat& bottom, Mat& top) const {
    if (bottom.empty()) return -1;
    // Element count without channel gaps, so it compares directly with the target's dense size.
    const long long total = static_cast<long long>(bottom.w) * bottom.h * bottom.c;
    long long size[3] = {w, h, c};
    const int in_size[3] = {bottom.w, bottom.h, bottom.c};
    long long known = 1;
    int infer = -1;
    for (int i = 0; i < ndim && i < 3; i++) {  // ndim is 1 to 3 once loaded
        if (size[i] == 0) size[i] = in_size[i];
        if (size[i] == -1)
            infer = i;
        else
            known *= size[i];
        if (known > total || known <= 0) return -1;
    }
    if (infer >= 0) {
        if (total % known != 0) return -1;
        // Bottom 4 x 3 x 2 (24 values) with w = -1 and h = 6: known is 6, so w becomes 24 / 6 = 4.
        size[infer] = total / known;
    }
    // Sizes beyond the rank count as 1, so the product check below covers every rank alike.
    for (int i = ndim; i < 3; i++) size[i] = 1;
    if (size[0] * size[1] * size[2] != total) return -1;
    const int ow = static_cast<int>(size[0]), oh = static_cast<int>(size[1]),
              oc = static_cast<int>(size[2]);
    top = ndim == 1   ? bottom.reshape(ow)
          : ndim == 2 ? bottom.reshape(ow, oh)
                      : bottom.reshape(ow, oh, oc);
    // -100 marks an empty result from Mat::reshape, such as a failed allocation for the copy.
    return top.empty() ? -100 : 0;
}

}  // namespace ncnn
