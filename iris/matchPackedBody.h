// Loops shared by every build of the packed matcher, inlined into each so that they use the
// instructions of the build they are compiled in (popcnt for the mask counts, for one).
#pragma once

#include <cstring>

#include "matchPacked.h"

namespace qzIrisAlg {
namespace match {

// 64 bits from bit position pos of a padded payload on, bit 0 lowest.
__attribute__((always_inline)) inline uint64_t WordAt(const uint8_t* p, int pos) {
    uint64_t lo, hi;
    std::memcpy(&lo, p + (pos >> 3), 8);
    std::memcpy(&hi, p + (pos >> 3) + 8, 8);
    const int s = pos & 7;
    return (lo >> s) | ((hi << (63 - s)) << 1);
}

// The scalar distance loop; a and b are padded payloads.
__attribute__((always_inline)) inline void DistancesBody(const uint8_t* a, const uint8_t* b,
                                                         const uint64_t (*mask)[kRowWords],
                                                         uint32_t* d) {
    uint32_t acc[kShifts] = {};
    for (int row = 0; row < CODE_GRID_ROWS; ++row) {
        const int base = CodeRowBit(row);
        uint64_t code[kRowWords + 1];
        for (int j = 0; j <= kRowWords; ++j) code[j] = WordAt(a, base + 64 * j);
        const uint64_t* m = mask[row % APP_POINT_ROWS];
        for (int j = 0; j < kRowWords; ++j) {
            if (m[j] == 0) continue;  // occluded stretches are common; nothing to count there
            const uint64_t r = WordAt(b, base + CODE_WRAP_COLS + 64 * j);
#pragma GCC unroll 16
            for (int s = 0; s < kShifts; ++s) {  // unrolled: constant shifts, counts in registers
                const int i = kFirstWindow + s;  // 2..12: both shifts stay below 64
                const uint64_t w = (code[j] >> i) | (code[j + 1] << (64 - i));
                acc[s] += static_cast<uint32_t>(__builtin_popcountll((w ^ r) & m[j]));
            }
        }
    }
    for (int s = 0; s < kShifts; ++s) d[s] = acc[s];
}

// The scalar distances on padded copies of the payloads.
__attribute__((always_inline)) inline void PaddedDistancesBody(const uint8_t* a, const uint8_t* b,
                                                               const uint64_t (*mask)[kRowWords],
                                                               uint32_t* d) {
    const PaddedPayload pa(a), pb(b);
    DistancesBody(pa.bytes, pb.bytes, mask, d);
}

// The common mask, the three mask counts, the distances and the score.
template <DistanceFn Distances>
__attribute__((always_inline)) inline float CompareBody(const uint8_t* a, const uint8_t* b) {
    uint64_t maskA[APP_POINT_ROWS][kRowWords], maskB[APP_POINT_ROWS][kRowWords];
    std::memcpy(maskA, a, FEATURE_MASK_LEN);
    std::memcpy(maskB, b, FEATURE_MASK_LEN);
    uint64_t common[APP_POINT_ROWS][kRowWords];
    int nA = 0, nB = 0, nAB = 0;
    for (int r = 0; r < APP_POINT_ROWS; ++r) {
        for (int j = 0; j < kRowWords; ++j) {
            common[r][j] = maskA[r][j] & maskB[r][j];
            nA += __builtin_popcountll(maskA[r][j]);
            nB += __builtin_popcountll(maskB[r][j]);
            nAB += __builtin_popcountll(common[r][j]);
        }
    }
    uint32_t d[kShifts] = {};
    if (nAB != 0) Distances(a, b, common, d);
    return Score(nA, nB, nAB, d);
}

}  // namespace match
}  // namespace qzIrisAlg
