// The matcher with AVX2: one 256-bit register holds a whole row of 256 point columns.
#include "matchPackedBody.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qzIrisAlg {
namespace match {

#if defined(__x86_64__)

namespace {

__attribute__((target("avx2"))) inline __m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// 256 bits from bit 8 * byte + shift on (shift < 8), reading 40 bytes from p + byte.
__attribute__((target("avx2"))) inline __m256i Window(const uint8_t* p, int byte, __m256i right,
                                                      __m256i left) {
    // Each 64-bit lane shifts its word right by the bit offset and fills its top from the next 8
    // bytes. With offset 0, left is 64, and sllv gives 0 for counts above 63.
    return _mm256_or_si256(_mm256_srlv_epi64(Load(p + byte), right),
                           _mm256_sllv_epi64(Load(p + byte + 8), left));
}

// The same window reading only the 33 bytes it needs, for the rows at the payload's end: the
// upper word of each lane comes from the next lane, the last one from byte 32.
__attribute__((target("avx2"))) inline __m256i WindowAtEnd(const uint8_t* p, int byte,
                                                           __m256i right, __m256i left) {
    const __m256i lo = Load(p + byte);
    // The permute gives lane i the word of lane i + 1. Mask 0xC0 blends elements 6 and 7, the top
    // lane, with byte 32, whose low bits are all a left shift of at least 57 keeps.
    const __m256i hi = _mm256_blend_epi32(_mm256_permute4x64_epi64(lo, _MM_SHUFFLE(0, 3, 2, 1)),
                                          _mm256_set1_epi64x(p[byte + 32]), 0xC0);
    return _mm256_or_si256(_mm256_srlv_epi64(lo, right), _mm256_sllv_epi64(hi, left));
}

__attribute__((target("avx2"))) void DistancesWithAvx2(const uint8_t* a, const uint8_t* b,
                                                       const uint64_t (*mask)[kRowWords],
                                                       uint32_t* d) {
    // Bits set in each nibble value, for the in-register popcount.
    const __m256i nibbleCount = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0,
                                                 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i lowNibble = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sixtyFour = _mm256_set1_epi64x(64);
    constexpr int kLast = kKernels - 1;

    // b's rows at window CODE_WRAP_COLS are built once for all shifts. The last kernel's 12 rows
    // use WindowAtEnd, since Window's 40-byte read would pass the payload's end.
    __m256i ref[CODE_GRID_ROWS];
    for (int row = 0; row < CODE_GRID_ROWS; ++row) {
        // Example: row 0 gives pos 3072 + 7 = 3079, which is byte 384 with shift 7.
        const int pos = CodeRowBit(row) + CODE_WRAP_COLS;
        const __m256i right = _mm256_set1_epi64x(pos & 7);
        const __m256i left = _mm256_sub_epi64(sixtyFour, right);
        ref[row] = row < APP_POINT_ROWS * kLast ? Window(b, pos >> 3, right, left)
                                                : WindowAtEnd(b, pos >> 3, right, left);
    }
    __m256i m[APP_POINT_ROWS];
    for (int r = 0; r < APP_POINT_ROWS; ++r) m[r] = Load(mask[r]);

    // Per-byte popcount: pshufb looks up each nibble's bit count, and the two halves add to 0..8
    // per byte.
    auto count = [&](__m256i x) __attribute__((target("avx2"))) {
        return _mm256_add_epi8(
            _mm256_shuffle_epi8(nibbleCount, _mm256_and_si256(x, lowNibble)),
            _mm256_shuffle_epi8(nibbleCount, _mm256_and_si256(_mm256_srli_epi16(x, 4), lowNibble)));
    };
    for (int s = 0; s < kShifts; ++s) {
        const int i = kFirstWindow + s;
        __m256i acc = zero;
        for (int p = 0; p < APP_POINT_ROWS; ++p) {
            // Example for s 0 (window 2) and p 0: pos 3074 is byte 384 with shift 2. Each kernel
            // adds whole bytes, 405 k, so the shift stays the same.
            const int pos = CodeRowBit(p) + i;
            const __m256i right = _mm256_set1_epi64x(pos & 7);
            const __m256i left = _mm256_sub_epi64(sixtyFour, right);
            const uint8_t* row = a + (pos >> 3);
            // Eight kernels add at most 8 each, so a byte's total of 64 cannot overflow.
            __m256i bytes = zero;  // at most 8 x 8 per byte
            for (int k = 0; k < kLast; ++k) {
                // a's window i is XORed with b's reference row and kept only under the common mask
                // m[p].
                const __m256i w = Window(row, kKernelBytes * k, right, left);
                bytes = _mm256_add_epi8(
                    bytes, count(_mm256_and_si256(_mm256_xor_si256(w, ref[APP_POINT_ROWS * k + p]),
                                                  m[p])));
            }
            const __m256i w = WindowAtEnd(row, kKernelBytes * kLast, right, left);
            bytes = _mm256_add_epi8(
                bytes, count(_mm256_and_si256(_mm256_xor_si256(w, ref[APP_POINT_ROWS * kLast + p]),
                                              m[p])));
            // sad against zero sums the 8 byte counts of each 64-bit lane into that lane.
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(bytes, zero));
        }
        const __m128i sum2 =
            _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        // The two 128-bit halves and then their two words add up to the distance for shift s.
        d[s] = static_cast<uint32_t>(_mm_cvtsi128_si64(sum2) + _mm_extract_epi64(sum2, 1));
    }
}

__attribute__((target("avx2,popcnt"))) float CompareWithAvx2(const uint8_t* a, const uint8_t* b) {
    return CompareBody<&DistancesWithAvx2>(a, b);
}

}  // namespace

CompareFn CompareAvx2() {
    // The CPU is initialised before the feature queries. Null unless both AVX2 and POPCNT are
    // present, so BestCompare moves on to the next choice.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? &CompareWithAvx2
                                                                              : nullptr;
}

#else

// Builds for other processors never offer this path.
CompareFn CompareAvx2() { return nullptr; }

#endif

}  // namespace match
}  // namespace qzIrisAlg
