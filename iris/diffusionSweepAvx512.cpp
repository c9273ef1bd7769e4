// The half sweep with AVX-512: sixteen cells of one parity per block, their neighbours picked
// from contiguous loads. Every operation rounds as the plain build's does (no fused multiply-add;
// the conductances' quotients as if divided in double), so the bits are the same.
#include <cfloat>

#include "diffusionSweep.h"
#if defined(__x86_64__)
// GCC 12's AVX-512 headers pass an undefined vector as the unused merge source of several
// intrinsics and then warn that it may be used uninitialised; it never is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace qzIrisAlg {
namespace diffusion {

#if defined(__x86_64__)

namespace {

#define TOLVANE_AVX512 "avx512f,avx512dq"
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// Elements 0, 2, ..., 30 of the 32 floats from p on, reading only the given lanes (the rest 0).
// The lanes of a block that hold its values: the first 2 x count of the 32 floats it spans.
struct Lanes {
    __mmask16 low, high;
};

__attribute__((target(TOLVANE_AVX512), always_inline)) inline __m512 EvenOf(const float* p,
                                                                            Lanes lanes) {
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(lanes.low, p), even,
                                  _mm512_maskz_loadu_ps(lanes.high, p + 16));
}

// (float) (low / diff) in double, lane by lane.
__attribute__((target(TOLVANE_AVX512), always_inline)) inline __m512 DivideInDouble(__m512 low,
                                                                                    __m512 diff) {
    const __m512d l0 = _mm512_cvtps_pd(_mm512_castps512_ps256(low));
    const __m512d d0 = _mm512_cvtps_pd(_mm512_castps512_ps256(diff));
    const __m512d l1 = _mm512_cvtps_pd(_mm512_extractf32x8_ps(low, 1));
    const __m512d d1 = _mm512_cvtps_pd(_mm512_extractf32x8_ps(diff, 1));
    const __m256 q0 = _mm512_cvtpd_ps(_mm512_div_pd(l0, d0));
    const __m256 q1 = _mm512_cvtpd_ps(_mm512_div_pd(l1, d1));
    return _mm512_insertf32x8(_mm512_castps256_ps512(q0), q1, 1);
}

// (float) (low / diff) divided in double, in the steep lanes. A quotient of two floats rounded to
// double and then to float is the quotient rounded straight to float (53 >= 2 x 24 + 2 bits), so
// the float division gives the same bits four times faster, as long as the quotient is normal;
// where it may not be, divide in double.
__attribute__((target(TOLVANE_AVX512), always_inline)) inline __m512 Quotient(__m512 low,
                                                                              __m512 diff,
                                                                              __mmask16 steep) {
    const __m512 quotient = _mm512_div_ps(low, diff);
    const __mmask16 tiny =
        _mm512_mask_cmp_ps_mask(steep, quotient, _mm512_set1_ps(2.0f * FLT_MIN), _CMP_LT_OQ) &
        _mm512_cmp_ps_mask(low, _mm512_setzero_ps(), _CMP_NEQ_UQ);
    return tiny ? DivideInDouble(low, diff) : quotient;
}

// Up to sixteen cells at q[at], q[at + 2], ..., q[at + 30]: the lanes reach no further than
// the last cell's right neighbour. Lanes beyond compute on zeros and are not stored.
__attribute__((target(TOLVANE_AVX512), always_inline)) inline void UpdateBlock(
    const float* p, float* q, long at, int cols, __m512 lambda, Lanes lanes) {
    const __m512 c = EvenOf(p + at, lanes);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 signless = _mm512_castsi512_ps(_mm512_set1_epi32(0x7fffffff));
    const long neighbours[4] = {at - cols, at + cols, at - 1, at + 1};
    __m512 weightSum = _mm512_setzero_ps();
    __m512 valueSum = _mm512_setzero_ps();
    for (long n : neighbours) {
        const __m512 a = EvenOf(p + n, lanes);
        // std::min(a, c) is c only when c < a, as minps(c, a) is.
        const __m512 low = _mm512_min_ps(c, a);
        const __m512 diff = _mm512_and_ps(_mm512_sub_ps(a, c), signless);
        const __mmask16 steep = _mm512_cmp_ps_mask(diff, one, _CMP_GT_OQ);
        const __m512 w = _mm512_mask_mov_ps(low, steep, Quotient(low, diff, steep));
        weightSum = _mm512_add_round_ps(weightSum, w, kNearest);
        valueSum = _mm512_add_round_ps(
            valueSum, _mm512_mul_round_ps(w, EvenOf(q + n, lanes), kNearest), kNearest);
    }
    const __m512 num =
        _mm512_add_round_ps(c, _mm512_mul_round_ps(lambda, valueSum, kNearest), kNearest);
    const __m512 den =
        _mm512_add_round_ps(one, _mm512_mul_round_ps(lambda, weightSum, kNearest), kNearest);
    const __m512 result = _mm512_div_ps(num, den);
    // Put the results back between the cells of the other parity.
    const __m512i low16 =
        _mm512_setr_epi32(16, 1, 17, 3, 18, 5, 19, 7, 20, 9, 21, 11, 22, 13, 23, 15);
    const __m512i high16 =
        _mm512_setr_epi32(24, 1, 25, 3, 26, 5, 27, 7, 28, 9, 29, 11, 30, 13, 31, 15);
    const __m512 first =
        _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(lanes.low, q + at), low16, result);
    const __m512 second =
        _mm512_permutex2var_ps(_mm512_maskz_loadu_ps(lanes.high, q + at + 16), high16, result);
    _mm512_mask_storeu_ps(q + at, lanes.low, first);
    _mm512_mask_storeu_ps(q + at + 16, lanes.high, second);
}

__attribute__((target(TOLVANE_AVX512))) void HalfSweepWithAvx512(const float* p, float* q, int rows,
                                                                 int cols, float lambda,
                                                                 int parity) {
    const __m512 lambdas = _mm512_set1_ps(lambda);
    for (int j = 1; j < rows - 1; ++j) {
        const long row = static_cast<long>(j) * cols;
        int k = FirstColumn(j, parity);
        // A block of n cells reads columns k - 1 to k + 2 n - 1 of its rows.
        const Lanes all{0xffff, 0xffff};
        for (; k + 32 < cols; k += 32) UpdateBlock(p, q, row + k, cols, lambdas, all);
        const int left = (cols - 1 - k + 1) / 2;  // cells k, k + 2, ... below cols - 1
        if (left > 0) {
            const unsigned long long span = (1ull << (2 * left)) - 1;
            UpdateBlock(p, q, row + k, cols, lambdas,
                        Lanes{static_cast<__mmask16>(span), static_cast<__mmask16>(span >> 16)});
        }
    }
}

#undef TOLVANE_AVX512

}  // namespace

HalfSweepFn HalfSweepAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
               ? &HalfSweepWithAvx512
               : nullptr;
}

#else

HalfSweepFn HalfSweepAvx512() { return nullptr; }

#endif

}  // namespace diffusion
}  // namespace qzIrisAlg
