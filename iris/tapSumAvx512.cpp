// The tap sums with AVX-512: sixteen float outputs per register, the last partial register masked,
// or eight double outputs per register; up to four registers per pass over the taps.
#include "tapSum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qzIrisAlg {
namespace taps {

#if defined(__x86_64__)

namespace {

// acc + w * v, rounded after the product and after the sum. The explicit rounding keeps the
// compiler from fusing the two into one multiply-add, which would round once.
__attribute__((target("avx512f"), always_inline)) inline __m512 MulAdd(__m512 acc, __m512 w,
                                                                       __m512 v) {
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    return _mm512_add_round_ps(acc, _mm512_mul_round_ps(w, v, kNearest), kNearest);
}

// Outputs x .. x + 16 * blocks - 1, of which the last register keeps only the lanes in `last`.
template <int blocks>
__attribute__((target("avx512f"), always_inline)) inline void Blocks(const float* base,
                                                                     const int* offsets,
                                                                     const float* weights,
                                                                     int count, int x,
                                                                     __mmask16 last, float* out) {
    __m512 acc[blocks];
    for (int b = 0; b < blocks; ++b) acc[b] = _mm512_setzero_ps();
    for (int t = 0; t < count; ++t) {
        const __m512 w = _mm512_set1_ps(weights[t]);
        const float* s = base + offsets[t] + x;
        for (int b = 0; b < blocks - 1; ++b)
            acc[b] = MulAdd(acc[b], w, _mm512_loadu_ps(s + 16 * b));
        const __m512 v = _mm512_maskz_loadu_ps(last, s + 16 * (blocks - 1));
        acc[blocks - 1] = MulAdd(acc[blocks - 1], w, v);
    }
    for (int b = 0; b < blocks - 1; ++b) _mm512_storeu_ps(out + x + 16 * b, acc[b]);
    _mm512_mask_storeu_ps(out + x + 16 * (blocks - 1), last, acc[blocks - 1]);
}

__attribute__((target("avx512f"))) void TapSumWithAvx512(const float* base, const int* offsets,
                                                         const float* weights, int count, int width,
                                                         float* out) {
    const __mmask16 all = 0xffff;
    int x = 0;
    for (; x + 64 <= width; x += 64) Blocks<4>(base, offsets, weights, count, x, all, out);
    for (; x + 16 <= width; x += 16) Blocks<1>(base, offsets, weights, count, x, all, out);
    if (x < width) {
        const __mmask16 last = static_cast<__mmask16>((1u << (width - x)) - 1);
        Blocks<1>(base, offsets, weights, count, x, last, out);
    }
}

// Double-precision outputs x .. x + 8 * blocks - 1.
template <int blocks>
__attribute__((target("avx512f"), always_inline)) inline void WideBlocks(
    const double* base, const int* offsets, const float* weights, int count, int x, double* out) {
    __m512d acc[blocks];
    for (int b = 0; b < blocks; ++b) acc[b] = _mm512_setzero_pd();
    for (int t = 0; t < count; ++t) {
        const __m512d w = _mm512_set1_pd(weights[t]);
        const double* s = base + offsets[t] + x;
        // The product is exact, so fusing it with the addition changes nothing.
        for (int b = 0; b < blocks; ++b)
            acc[b] = _mm512_fmadd_pd(w, _mm512_loadu_pd(s + 8 * b), acc[b]);
    }
    for (int b = 0; b < blocks; ++b) _mm512_storeu_pd(out + x + 8 * b, acc[b]);
}

__attribute__((target("avx512f"))) void WideTapSumWithAvx512(const double* base, const int* offsets,
                                                             const float* weights, int count,
                                                             int width, double* out) {
    int x = 0;
    for (; x + 64 <= width; x += 64) WideBlocks<8>(base, offsets, weights, count, x, out);
    for (; x + 8 <= width; x += 8) WideBlocks<1>(base, offsets, weights, count, x, out);
    if (x < width) WideTapSumPortable(base + x, offsets, weights, count, width - x, out + x);
}

}  // namespace

WideTapSumFn WideTapSumAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? &WideTapSumWithAvx512 : nullptr;
}

TapSumFn TapSumAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? &TapSumWithAvx512 : nullptr;
}

#else

TapSumFn TapSumAvx512() { return nullptr; }
WideTapSumFn WideTapSumAvx512() { return nullptr; }

#endif

}  // namespace taps
}  // namespace qzIrisAlg
