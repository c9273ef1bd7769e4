// The plain tap sum and the choice of the build.
#include "tapSum.h"

namespace qzIrisAlg {
namespace taps {

// Each output sums its taps in index order, the same order every build uses, so the builds agree
// bit for bit.
void TapSumPortable(const float* base, const int* offsets, const float* weights, int count,
                    int width, float* out) {
    for (int x = 0; x < width; ++x) {
        float sum = 0.f;
        for (int t = 0; t < count; ++t) {
            const float product = weights[t] * base[offsets[t] + x];
            sum += product;
        }
        out[x] = sum;
    }
}

void WideTapSumPortable(const double* base, const int* offsets, const float* weights, int count,
                        int width, double* out) {
    for (int x = 0; x < width; ++x) {
        double sum = 0.0;
        for (int t = 0; t < count; ++t)
            sum += static_cast<double>(weights[t]) * base[offsets[t] + x];
        out[x] = sum;
    }
}

WideTapSumFn BestWideTapSum() {
    // The lambda runs once, on the first call, under static initialisation. AVX-512 is tried
    // before AVX2, and the plain loop is the fallback when both return null.
    static const WideTapSumFn best = [] {
        if (WideTapSumFn f = WideTapSumAvx512()) return f;
        if (WideTapSumFn f = WideTapSumAvx2()) return f;
        return &WideTapSumPortable;
    }();
    return best;
}

TapSumFn BestTapSum() {
    static const TapSumFn best = [] {
        if (TapSumFn f = TapSumAvx512()) return f;
        if (TapSumFn f = TapSumAvx2()) return f;
        return &TapSumPortable;
    }();
    return best;
}

}  // namespace taps
}  // namespace qzIrisAlg
