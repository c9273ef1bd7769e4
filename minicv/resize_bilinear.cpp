// Bilinear resize kernels: 11-bit fixed-point weights for 8-bit channels, single-precision
// fractions for 16-bit values. Sampling uses pixel centres; the edges repeat the border pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mat_block.h"
#include "miniOpencv.h"

namespace minicv {
namespace {

constexpr float kOne = 2048.f;  // 1.0 in 11 fraction bits

// Source index and fraction of one output position; index and index + 1 are the pair to blend.
struct Tap {
    int index;
    float frac;
};

// The mapped position is computed as one fused multiply-add in double precision, then rounded to
// single precision; positions before the first or at/past the last source pixel stick to the
// first or last pair of pixels with fraction 0 or 1. A source of one pixel keeps index 0, fraction
// 0.
Tap map_position(int d, double scale, int src_len) {
    const float p = static_cast<float>(std::fma(d + 0.5, scale, -0.5));
    const int s = static_cast<int>(std::floor(p));
    if (src_len == 1 || s < 0) return {0, 0.f};
    if (s >= src_len - 1) return {src_len - 2, 1.f};
    return {s, p - static_cast<float>(s)};
}

// Fills index[n] (scaled by unit) and the weight pairs weights[2 n] of one axis.
void fixed_point_table(int src_len, int n, int unit, int32_t* index, int16_t* weights) {
    const double scale = static_cast<double>(src_len) / n;
    for (int d = 0; d < n; ++d) {
        const Tap t = map_position(d, scale, src_len);
        index[d] = t.index * unit;
        weights[2 * d] = static_cast<int16_t>(std::round((1.f - t.frac) * kOne));
        weights[2 * d + 1] = static_cast<int16_t>(std::round(t.frac * kOne));
    }
}

template <int CN>
void interpolate_row(const uint8_t* s, int next, const int32_t* xofs, const int16_t* alpha,
                     int16_t* out, int w) {
    for (int dx = 0; dx < w; ++dx) {
        const uint8_t* p = s + xofs[dx];
        const int a0 = alpha[2 * dx];
        const int a1 = alpha[2 * dx + 1];
        for (int c = 0; c < CN; ++c) {
            out[dx * CN + c] = static_cast<int16_t>((p[c] * a0 + p[c + next] * a1) >> 4);
        }
    }
}

inline uint8_t blend_rows(int r0, int r1, int b0, int b1) {
    const int v = (((b0 * r0) >> 16) + ((b1 * r1) >> 16) + 2) >> 2;
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

void vertical_pass(const int16_t* r0, const int16_t* r1, int b0, int b1, uint8_t* out, int n) {
    int i = 0;
    // Eight bytes per step keep the loop in a shape the compiler turns into saturating narrows.
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) out[i + k] = blend_rows(r0[i + k], r1[i + k], b0, b1);
    }
    for (; i < n; ++i) out[i] = blend_rows(r0[i], r1[i], b0, b1);
}

// kReuseRows keeps the interpolated row sy + 1 for the next output row when that row starts at
// it; the output is the same either way.
template <int CN, bool kReuseRows>
void resize_fixed(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h) {
    std::vector<int32_t> tables(static_cast<size_t>(w) + h + w + h);
    int32_t* xofs = tables.data();
    int32_t* yofs = xofs + w;
    auto* alpha = reinterpret_cast<int16_t*>(yofs + h);
    auto* beta = reinterpret_cast<int16_t*>(yofs + h + w);
    fixed_point_table(srcw, w, CN, xofs, alpha);
    fixed_point_table(srch, h, 1, yofs, beta);

    const int n = w * CN;
    Mat buf0 = detail::create_owned(1, n * 2, 1);
    Mat buf1 = detail::create_owned(1, n * 2, 1);
    auto* rows0 = reinterpret_cast<int16_t*>(buf0.data);
    auto* rows1 = reinterpret_cast<int16_t*>(buf1.data);

    const size_t src_step = static_cast<size_t>(srcw) * CN;
    const int next_col = srcw > 1 ? CN : 0;  // a one-pixel-wide source never reads past its row
    const int next_row = srch > 1 ? 1 : 0;
    int prev_sy = -2;
    for (int dy = 0; dy < h; ++dy) {
        const int sy = yofs[dy];
        const uint8_t* s0 = src + static_cast<size_t>(sy) * src_step;
        const uint8_t* s1 = src + static_cast<size_t>(sy + next_row) * src_step;
        if (kReuseRows && sy == prev_sy) {
            // both rows are already interpolated
        } else if (kReuseRows && sy == prev_sy + 1) {
            std::swap(rows0, rows1);
            interpolate_row<CN>(s1, next_col, xofs, alpha, rows1, w);
        } else {
            interpolate_row<CN>(s0, next_col, xofs, alpha, rows0, w);
            interpolate_row<CN>(s1, next_col, xofs, alpha, rows1, w);
        }
        prev_sy = sy;
        vertical_pass(rows0, rows1, beta[2 * dy], beta[2 * dy + 1],
                      dst + static_cast<size_t>(dy) * n, n);
    }
}

}  // namespace

void resize_bilinear_c1(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h) {
    resize_fixed<1, true>(src, srcw, srch, dst, w, h);
}

void resize_bilinear_c3(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h) {
    resize_fixed<3, false>(src, srcw, srch, dst, w, h);
}

void resize_bilinear_c4(const uint8_t* src, int srcw, int srch, uint8_t* dst, int w, int h) {
    resize_fixed<4, false>(src, srcw, srch, dst, w, h);
}

void resize_bilinear_u16(const uint16_t* src, int srcw, int srch, uint16_t* dst, int w, int h) {
    std::vector<Tap> cols(static_cast<size_t>(w));
    const double sx_scale = static_cast<double>(srcw) / w;
    for (int dx = 0; dx < w; ++dx) cols[dx] = map_position(dx, sx_scale, srcw);
    const double sy_scale = static_cast<double>(srch) / h;
    const int next_col = srcw > 1 ? 1 : 0;
    const int next_row = srch > 1 ? 1 : 0;

    for (int dy = 0; dy < h; ++dy) {
        const Tap row = map_position(dy, sy_scale, srch);
        const uint16_t* s0 = src + static_cast<size_t>(row.index) * srcw;
        const uint16_t* s1 = src + static_cast<size_t>(row.index + next_row) * srcw;
        const float b = row.frac;
        uint16_t* out = dst + static_cast<size_t>(dy) * w;
        for (int dx = 0; dx < w; ++dx) {
            const int sx = cols[dx].index;
            const float a = cols[dx].frac;
            const float top = (1.f - a) * s0[sx] + a * s0[sx + next_col];
            const float bottom = (1.f - a) * s1[sx] + a * s1[sx + next_col];
            out[dx] = static_cast<uint16_t>((1.f - b) * top + b * bottom);
        }
    }
}

}  // namespace minicv
