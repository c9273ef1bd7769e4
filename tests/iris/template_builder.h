// Test helper: template payloads built from a mask grid and a code grid of point columns,
// laid out bit by bit as the stored template holds them.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "irisTemplate.h"

namespace testing_iris {

struct Grids {
    uint8_t mask[APP_POINT_ROWS][APP_POINT_COLS];  // 0 or 1
    uint8_t code[CODE_GRID_ROWS][APP_POINT_COLS];  // 0 or 1, by point column

    Grids() {
        std::memset(mask, 0, sizeof mask);
        std::memset(code, 0, sizeof code);
    }
    void FillMask(uint8_t v) { std::memset(mask, v, sizeof mask); }
};

inline void SetBit(std::vector<uint8_t>& payload, int n, int v) {
    if (v) payload[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
}

inline int GetBit(const uint8_t* payload, int n) { return (payload[n / 8] >> (n % 8)) & 1; }

inline std::vector<uint8_t> MakePayload(const Grids& g) {
    std::vector<uint8_t> p(FEATURE_PAYLOAD_LEN, 0);
    for (int r = 0; r < APP_POINT_ROWS; ++r)
        for (int c = 0; c < APP_POINT_COLS; ++c) SetBit(p, r * APP_POINT_COLS + c, g.mask[r][c]);
    for (int row = 0; row < CODE_GRID_ROWS; ++row)
        for (int col = 0; col < CODE_GRID_COLS; ++col) {
            const int point = (col - CODE_WRAP_COLS + APP_POINT_COLS) % APP_POINT_COLS;
            SetBit(p, APP_POINT_ROWS * APP_POINT_COLS + row * CODE_GRID_COLS + col,
                   g.code[row][point]);
        }
    return p;
}

inline void RandomCode(Grids& g, std::mt19937& rng) {
    for (auto& row : g.code)
        for (auto& v : row) v = rng() & 1;
}

// b's code at point column c = a's code at point column (c + shift) mod 256.
inline void RotateCode(const Grids& a, Grids& b, int shift) {
    for (int row = 0; row < CODE_GRID_ROWS; ++row)
        for (int c = 0; c < APP_POINT_COLS; ++c)
            b.code[row][c] =
                a.code[row][((c + shift) % APP_POINT_COLS + APP_POINT_COLS) % APP_POINT_COLS];
}

}  // namespace testing_iris
