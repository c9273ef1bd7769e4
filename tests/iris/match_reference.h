// The template matcher written step by step on one byte per value, as the score is defined;
// the packed matcher must give bit-identical scores.
#pragma once

#include <cstdint>
#include <vector>

#include "irisTemplate.h"

namespace reference {

inline float Match(const uint8_t* a, const uint8_t* b, int /*len*/) {
    constexpr int kValues = FEATURE_PAYLOAD_LEN * 8;
    constexpr int kMaskValues = APP_POINT_ROWS * APP_POINT_COLS;

    // 1. Unpack both payloads, one value per byte, lowest bit first.
    std::vector<uint8_t> va(kValues), vb(kValues);
    for (int n = 0; n < kValues; ++n) {
        va[n] = (a[n / 8] >> (n % 8)) & 1;
        vb[n] = (b[n / 8] >> (n % 8)) & 1;
    }
    const uint8_t* maskA = va.data();
    const uint8_t* maskB = vb.data();
    const uint8_t* codeA = va.data() + kMaskValues;  // 96 by 270
    const uint8_t* codeB = vb.data() + kMaskValues;

    // 2. Common mask and the three counts.
    uint8_t common[APP_POINT_ROWS][APP_POINT_COLS];
    int nA = 0, nB = 0, nAB = 0;
    for (int p = 0; p < APP_POINT_ROWS; ++p) {
        for (int c = 0; c < APP_POINT_COLS; ++c) {
            const int idx = p * APP_POINT_COLS + c;
            common[p][c] = maskA[idx] & maskB[idx];
            nA += maskA[idx];
            nB += maskB[idx];
            nAB += common[p][c];
        }
    }

    // 3. Union.
    const int u = nA + nB - nAB;
    if (u == 0) return 0.f;

    // 4. Overlap factor.
    const float r = (float)nAB / (float)u;
    const float F = r < 0.5f ? 2 * r : 1.f;

    // 5. Code mask: the common mask once per kernel.
    std::vector<uint8_t> codeMask(CODE_GRID_ROWS * APP_POINT_COLS);
    for (int k = 0; k < 8; ++k)
        for (int p = 0; p < APP_POINT_ROWS; ++p)
            for (int c = 0; c < APP_POINT_COLS; ++c)
                codeMask[(12 * k + p) * APP_POINT_COLS + c] = common[p][c];
    const int K = 8 * nAB;

    // 6-8. Windows 2..12 of a against window 7 of b.
    float H = 1.0f;
    for (int i = 2; i <= 12; ++i) {
        int d = 0;
        for (int row = 0; row < CODE_GRID_ROWS; ++row) {
            for (int c = 0; c < APP_POINT_COLS; ++c) {
                const uint8_t wa = codeA[row * CODE_GRID_COLS + c + i];
                const uint8_t wb = codeB[row * CODE_GRID_COLS + c + 7];
                if (codeMask[row * APP_POINT_COLS + c] && wa != wb) ++d;
            }
        }
        const float h = (float)d / (float)K;
        if (h < H) H = h;
    }

    // 9.
    return (1 - H) * F;
}

}  // namespace reference
