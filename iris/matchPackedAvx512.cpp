// The matcher with AVX-512: one 512-bit register holds the rows of two kernels at one point
// row (same bit phase, same mask); each pair is loaded once and funnel-shifted to the eleven
// windows, counted with the vector popcount.
#include <utility>

#include "matchPackedBody.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qzIrisAlg {
namespace match {

#if defined(__x86_64__)

#define TOLVANE_AVX512 "avx512f,avx512bw,avx512vl,avx512vpopcntdq,avx512vbmi2,avx2,bmi2,popcnt"

namespace {

constexpr int kPairs = kKernels / 2;

__attribute__((target(TOLVANE_AVX512))) inline __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Bytes 8 to 32 behind p: all that a window starting in byte p can need past its first 32
// bytes, without reading beyond the payload's end.
__attribute__((target(TOLVANE_AVX512))) inline __m256i LoadUpper(const uint8_t* p) {
    return _mm256_maskz_loadu_epi8(0x01ffffff, p + 8);
}

// 256-bit windows from bit 8 * byte + shift (shift < 8) of two rows kKernelBytes apart, side by
// side; `atEnd` when the second row may end within 8 bytes of the payload's end.
template <bool atEnd>
__attribute__((target(TOLVANE_AVX512), always_inline)) inline __m512i PairWindow(const uint8_t* p,
                                                                                 __m512i right,
                                                                                 __m512i left) {
    const __m512i lo =
        _mm512_inserti64x4(_mm512_castsi256_si512(Load(p)), Load(p + kKernelBytes), 1);
    const __m256i upper = atEnd ? LoadUpper(p + kKernelBytes) : Load(p + kKernelBytes + 8);
    const __m512i hi = _mm512_inserti64x4(_mm512_castsi256_si512(Load(p + 8)), upper, 1);
    return _mm512_or_si512(_mm512_srlv_epi64(lo, right), _mm512_sllv_epi64(hi, left));
}

// The window pair of kernels 2 q and 2 q + 1 at point row p, from bit `shift` of the rows on.
template <int q>
__attribute__((target(TOLVANE_AVX512), always_inline)) inline __m512i RowPair(
    const uint8_t* payload, int p, int shift) {
    const int pos = CodeRowBit(p) + shift;
    const __m512i right = _mm512_set1_epi64(pos & 7);
    const __m512i left = _mm512_sub_epi64(_mm512_set1_epi64(64), right);
    const uint8_t* start = payload + (pos >> 3) + 2 * q * kKernelBytes;
    return PairWindow<q == kPairs - 1>(start, right, left);
}

// Adds to acc[s] the differing bits under m between the window of shift kFirstWindow + s of the
// rows whose bits from the rows' start on are x0 (and x1 64 bits further) and ref.
template <int s>
__attribute__((target(TOLVANE_AVX512), always_inline)) inline void AddShift(__m512i* acc,
                                                                            __m512i x0, __m512i x1,
                                                                            __m512i ref,
                                                                            __m512i m) {
    const __m512i w = _mm512_shrdi_epi64(x0, x1, kFirstWindow + s);
    // (w ^ ref) & m
    acc[s] =
        _mm512_add_epi64(acc[s], _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(w, ref, m, 0x28)));
}

template <int... s>
__attribute__((target(TOLVANE_AVX512), always_inline)) inline void AddShifts(
    __m512i* acc, __m512i x0, __m512i x1, __m512i ref, __m512i m,
    std::integer_sequence<int, s...>) {
    (AddShift<s>(acc, x0, x1, ref, m), ...);
}

template <int q>
__attribute__((target(TOLVANE_AVX512), always_inline)) inline void AddPair(__m512i* acc,
                                                                           const uint8_t* a,
                                                                           const uint8_t* b, int p,
                                                                           __m512i m) {
    const __m512i x0 = RowPair<q>(a, p, 0);
    // The word 64 bits further on in every lane: the next lane, and for the last lane of each row
    // the top bits of the window that ends where the largest shift ends (read without passing
    // the row's end).
    const __m512i tail = _mm512_srli_epi64(RowPair<q>(a, p, kFirstWindow + kShifts - 1),
                                           64 - (kFirstWindow + kShifts - 1));
    const __m512i next = _mm512_set_epi64(15, 7, 6, 5, 11, 3, 2, 1);
    const __m512i x1 = _mm512_permutex2var_epi64(x0, next, tail);
    const __m512i ref = RowPair<q>(b, p, CODE_WRAP_COLS);
    AddShifts(acc, x0, x1, ref, m, std::make_integer_sequence<int, kShifts>());
}

__attribute__((target(TOLVANE_AVX512))) void DistancesWithAvx512(const uint8_t* a, const uint8_t* b,
                                                                 const uint64_t (*mask)[kRowWords],
                                                                 uint32_t* d) {
    __m512i acc[kShifts];
    for (__m512i& v : acc) v = _mm512_setzero_si512();
    for (int p = 0; p < APP_POINT_ROWS; ++p) {
        const __m512i m = _mm512_broadcast_i64x4(Load(mask[p]));
        AddPair<0>(acc, a, b, p, m);
        AddPair<1>(acc, a, b, p, m);
        AddPair<2>(acc, a, b, p, m);
        AddPair<3>(acc, a, b, p, m);
    }
    for (int s = 0; s < kShifts; ++s) {
        alignas(64) uint64_t lanes[8];
        _mm512_store_si512(lanes, acc[s]);
        uint64_t sum = 0;
        for (uint64_t v : lanes) sum += v;
        d[s] = static_cast<uint32_t>(sum);
    }
}

__attribute__((target(TOLVANE_AVX512))) float CompareWithAvx512(const uint8_t* a,
                                                                const uint8_t* b) {
    return CompareBody<&DistancesWithAvx512>(a, b);
}

}  // namespace

CompareFn CompareAvx512() {
    __builtin_cpu_init();
    const bool ok = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512vl") &&
                    __builtin_cpu_supports("avx512vpopcntdq") &&
                    __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return ok ? &CompareWithAvx512 : nullptr;
}

#undef TOLVANE_AVX512

#else

CompareFn CompareAvx512() { return nullptr; }

#endif

}  // namespace match
}  // namespace qzIrisAlg
