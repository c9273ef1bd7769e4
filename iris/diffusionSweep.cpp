// The plain half sweep and the choice of the build.
#include "diffusionSweep.h"

#include <algorithm>
#include <cmath>

namespace qzIrisAlg {
namespace diffusion {

namespace {

// min(a, c) / |a - c| in double, min(a, c) when |a - c| <= 1.
float Conductance(float a, float c) {
    const float low = std::min(a, c);
    const double diff = std::fabs(a - c);
    return diff > 1.0 ? static_cast<float>(low / diff) : low;
}

// The cells of one row from column `first` on in steps of 2, up to its last interior one.
void UpdateRowFrom(const float* p, float* q, long rowStart, int first, int cols, float lambda) {
    for (int k = first; k < cols - 1; k += 2) {
        const long at = rowStart + k;
        const long neighbours[4] = {at - cols, at + cols, at - 1, at + 1};
        const float c = p[at];
        float weightSum = 0.0f;
        float valueSum = 0.0f;
        for (long n : neighbours) {
            const float w = Conductance(p[n], c);
            weightSum += w;
            valueSum += w * q[n];
        }
        q[at] = (c + lambda * valueSum) / (1.0f + lambda * weightSum);
    }
}

}  // namespace

void HalfSweepPortable(const float* p, float* q, int rows, int cols, float lambda, int parity) {
    for (int j = 1; j < rows - 1; ++j)
        UpdateRowFrom(p, q, static_cast<long>(j) * cols, FirstColumn(j, parity), cols, lambda);
}

HalfSweepFn BestHalfSweep() {
    static const HalfSweepFn best = [] {
        if (HalfSweepFn f = HalfSweepAvx512()) return f;
        return &HalfSweepPortable;
    }();
    return best;
}

}  // namespace diffusion
}  // namespace qzIrisAlg
