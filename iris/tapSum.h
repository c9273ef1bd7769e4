// The inner loop of the sparse-tap correlations: weighted sums of shifted copies of one row
// stretch, in a plain build and in vector builds chosen by what the processor offers. Every build
// multiplies and adds in tap order with the same rounding, so all give the same bits.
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

// The same sum in double precision over values that are floats held as doubles. A product of two
// floats is exact in double, so every build (fused or not) gives the same bits, and for 8-bit
// sources and a few hundred taps the sum is within 1e-9 of the exact one.
using WideTapSumFn = void (*)(const double* base, const int* offsets, const float* weights,
                              int count, int width, double* out);

void WideTapSumPortable(const double* base, const int* offsets, const float* weights, int count,
                        int width, double* out);
WideTapSumFn WideTapSumAvx2();
WideTapSumFn WideTapSumAvx512();
WideTapSumFn BestWideTapSum();

}  // namespace taps
}  // namespace qzIrisAlg
