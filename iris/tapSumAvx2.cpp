// The tap sums with AVX2: eight float or four double outputs per register, up to four registers
// per pass over the taps.
#include "tapSum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qzIrisAlg {
namespace taps {

#if defined(__x86_64__)

namespace {

// Outputs x .. x + 8 * blocks - 1.
template <int blocks>
__attribute__((target("avx2"), always_inline)) inline void Blocks(const float* base,
                                                                  const int* offsets,
                                                                  const float* weights, int count,
                                                                  int x, float* out) {
    // There is one accumulator per block of eight outputs. The tap loop is outside the block loop,
    // so each broadcast weight serves every block before the next tap is loaded.
    __m256 acc[blocks];
    for (int b = 0; b < blocks; ++b) acc[b] = _mm256_setzero_ps();
    for (int t = 0; t < count; ++t) {
        const __m256 w = _mm256_set1_ps(weights[t]);
        // The loads are unaligned because base + offsets[t] + x may fall anywhere.
        const float* s = base + offsets[t] + x;
        // This function targets AVX2 without FMA, so the multiply and the add stay two rounded
        // steps, as in TapSumPortable.
        for (int b = 0; b < blocks; ++b)
            acc[b] = _mm256_add_ps(acc[b], _mm256_mul_ps(w, _mm256_loadu_ps(s + 8 * b)));
    }
    for (int b = 0; b < blocks; ++b) _mm256_storeu_ps(out + x + 8 * b, acc[b]);
}

__attribute__((target("avx2"))) void TapSumWithAvx2(const float* base, const int* offsets,
                                                    const float* weights, int count, int width,
                                                    float* out) {
    int x = 0;
    // Thirty-two outputs go per pass while they fit, then eight at a time. For example, width 45
    // runs one 32-wide pass, one 8-wide pass, and the portable loop for the last 5.
    for (; x + 32 <= width; x += 32) Blocks<4>(base, offsets, weights, count, x, out);
    for (; x + 8 <= width; x += 8) Blocks<1>(base, offsets, weights, count, x, out);
    // base and out are shifted by x so the portable loop indexes its tail from 0; the offsets stay
    // unchanged.
    if (x < width) TapSumPortable(base + x, offsets, weights, count, width - x, out + x);
}

// Double-precision outputs x .. x + 4 * blocks - 1.
template <int blocks>
__attribute__((target("avx2,fma"), always_inline)) inline void WideBlocks(
    const double* base, const int* offsets, const float* weights, int count, int x, double* out) {
    __m256d acc[blocks];
    for (int b = 0; b < blocks; ++b) acc[b] = _mm256_setzero_pd();
    for (int t = 0; t < count; ++t) {
        const __m256d w = _mm256_set1_pd(weights[t]);
        const double* s = base + offsets[t] + x;
        // The product is exact, so fusing it with the addition changes nothing.
        for (int b = 0; b < blocks; ++b)
            acc[b] = _mm256_fmadd_pd(w, _mm256_loadu_pd(s + 4 * b), acc[b]);
    }
    for (int b = 0; b < blocks; ++b) _mm256_storeu_pd(out + x + 4 * b, acc[b]);
}

__attribute__((target("avx2,fma"))) void WideTapSumWithAvx2(const double* base, const int* offsets,
                                                            const float* weights, int count,
                                                            int width, double* out) {
    int x = 0;
    // Eight registers of four doubles cover the same 32 outputs per pass. The rest go four at a
    // time, which leaves at most three for the portable loop.
    for (; x + 32 <= width; x += 32) WideBlocks<8>(base, offsets, weights, count, x, out);
    for (; x + 4 <= width; x += 4) WideBlocks<1>(base, offsets, weights, count, x, out);
    if (x < width) WideTapSumPortable(base + x, offsets, weights, count, width - x, out + x);
}

}  // namespace

WideTapSumFn WideTapSumAvx2() {
    // This initialises the processor feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    // The wide build needs FMA as well as AVX2, because WideBlocks uses fused multiply-add.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &WideTapSumWithAvx2
                                                                           : nullptr;
}

TapSumFn TapSumAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &TapSumWithAvx2 : nullptr;
}

#else

// Off x86-64 both vector builds report absence, so BestTapSum and BestWideTapSum choose the
// portable loops.
TapSumFn TapSumAvx2() { return nullptr; }
WideTapSumFn WideTapSumAvx2() { return nullptr; }

#endif

}  // namespace taps
}  // namespace qzIrisAlg
