// The inner loop of the sparse-tap correlations: weighted sums of shifted copies of one row
// stretch, in a plain build and in vector builds chosen by what the processor offers. Every build
// multiplies and adds in single precision in tap order, so all give the same bits.
#pragma once

namespace qzIrisAlg {
namespace taps {

// out[x] = sum over t < count, in order, of weights[t] * base[offsets[t] + x], for x < width;
// the sum starts at 0 and rounds after every product and every addition (no fused multiply-add).
using TapSumFn = void (*)(const float* base, const int* offsets, const float* weights, int count,
                          int width, float* out);

void TapSumPortable(const float* base, const int* offsets, const float* weights, int count,
                    int width, float* out);
// Null when the processor lacks the instructions.
TapSumFn TapSumAvx2();
TapSumFn TapSumAvx512();
// The fastest build this processor runs, chosen once.
TapSumFn BestTapSum();

}  // namespace taps
}  // namespace qzIrisAlg
