// The bilinear resize: worked values, edges, the front end's size rules, and the kernels against
// a per-pixel evaluation of the same fixed-point formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "miniOpencv.h"
#include "wrap_pixels.h"

namespace {

// Copies row r of a one-channel 8-bit Mat into ints so that gtest prints failures as numbers
// rather than characters. It reads cols bytes from r * cols, so the Mat must have one channel and
// packed rows.
std::vector<int> row_of(const minicv::Mat& m, int r) {
    return std::vector<int>(m.data + r * m.cols, m.data + (r + 1) * m.cols);
}

// The source has 2 rows of 4 identical columns, so the vertical pass changes nothing and both
// output rows must match. For width 2, the scale is 2: output 0 sits at 0.5 * 2 - 0.5 = 0.5,
// halfway between 0 and 100, which gives 50. Output 1 sits at 2.5, halfway between 200 and 255,
// which gives 227.5 and rounds to 228. For width 8, the scale is 0.5: output 1 sits at 0.25, so 0
// * 0.75 + 100 * 0.25 = 25.
TEST(MiniCvResize, WorkedExamples) {
    std::vector<uint8_t> pixels = {0, 100, 200, 255, 0, 100, 200, 255};
    minicv::Mat src = wrap(pixels, 2, 4);
    // The target width paired with the row expected in both output rows.
    struct Row {
        int w;
        std::vector<int> want;
    } rows[] = {{2, {50, 228}}, {8, {0, 25, 75, 125, 175, 214, 241, 255}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.w);
        minicv::Mat dst;
        minicv::resize(src, dst, minicv::Size(row.w, 2));
        ASSERT_EQ(dst.cols, row.w);
        ASSERT_EQ(dst.rows, 2);
        EXPECT_EQ(row_of(dst, 0), row.want);
        EXPECT_EQ(row_of(dst, 1), row.want);
    }
}

// With channels set to 2, each pixel is read and written as one 16-bit value, as the expected
// outputs show. Going from 3 to 6 columns uses a scale of 0.5: output 1 sits at 0.25, which gives
// 1000 * 0.25 = 250. Output 5 sits at 2.25, past the last index pair, so it takes 2000 alone.
TEST(MiniCvResize, SixteenBitValues) {
    std::vector<uint16_t> values = {0, 1000, 2000, 0, 1000, 2000};
    minicv::Mat src;
    // src borrows the vector's storage, so values must outlive every use of src.
    src.data = reinterpret_cast<uint8_t*>(values.data());
    src.rows = 2;
    src.cols = 3;
    src.channels = 2;
    minicv::Mat dst;
    minicv::resize(src, dst, minicv::Size(6, 2));
    ASSERT_EQ(dst.channels, 2);
    const auto* out = reinterpret_cast<const uint16_t*>(dst.data);
    const uint16_t want[6] = {0, 250, 750, 1250, 1750, 2000};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(out[r * 6 + c], want[c]) << r << "," << c;
}

// The first resize turns a borrowed buffer into an owned one. Resizing that owned Mat at factor 1
// must then allocate again: the separate pointers, both refcounts at 1 and the write that does not
// show through prove there is no sharing.
TEST(MiniCvResize, SameSizeIsADeepCopy) {
    std::vector<uint8_t> pixels(6 * 5 * 3, 42);
    minicv::Mat wrapped = wrap(pixels, 5, 6, 3);
    minicv::Mat owned;
    minicv::resize(wrapped, owned, minicv::Size(6, 5));
    minicv::Mat copy;
    // An empty Size takes the target from the factors: 6 x 1 by 5 x 1.
    minicv::resize(owned, copy, minicv::Size(), 1.f, 1.f);
    ASSERT_NE(copy.data, owned.data);
    EXPECT_EQ(*copy.refcount, 1);
    EXPECT_EQ(*owned.refcount, 1);
    copy.data[0] = 1;
    EXPECT_EQ(owned.data[0], 42);
    // Releasing the original after the write shows that copy still holds its own live buffer.
    owned.release();
    EXPECT_EQ(copy.data[1], 42);

    // A source without pixels resized to its own size empties the target.
    minicv::Mat no_pixels;
    no_pixels.rows = 5;
    no_pixels.cols = 6;
    no_pixels.channels = 1;
    // copy held pixels before this call and must come out with a null data pointer.
    minicv::resize(no_pixels, copy, minicv::Size(6, 5));
    EXPECT_EQ(copy.data, nullptr);
}

// A zero Size makes the factors set the target: 640 x 0.5 = 320 columns and 480 x 0.5 = 240 rows.
TEST(MiniCvResize, TargetSizeRules) {
    std::vector<uint8_t> pixels(640 * 480, 3);
    minicv::Mat src = wrap(pixels, 480, 640);
    minicv::Mat dst;
    minicv::resize(src, dst, minicv::Size(0, 0), 0.5f, 0.5f);
    EXPECT_EQ(dst.cols, 320);
    EXPECT_EQ(dst.rows, 240);

    // Factors giving a zero side, negative sizes, an empty or five-channel source: dst unchanged.
    const uint8_t* before = dst.data;
    // 640 x 0.001 is less than one column, so this call must be rejected like the three after it.
    minicv::resize(src, dst, minicv::Size(0, 7), 0.001f, 0.5f);
    minicv::resize(src, dst, minicv::Size(-4, 10));
    minicv::resize(minicv::Mat(), dst, minicv::Size(10, 10));
    minicv::Mat five = wrap(pixels, 10, 10, 5);
    minicv::resize(five, dst, minicv::Size(4, 4));
    // After all four rejected calls, dst still has the buffer and the 320 x 240 size from the
    // first call.
    EXPECT_EQ(dst.data, before);
    EXPECT_EQ(dst.cols, 320);
    EXPECT_EQ(dst.rows, 240);
}

// The sizes cover shrinking to one pixel, shrinking to a few pixels and enlarging to odd sizes,
// each at 1, 3 and 4 channels. Any mix of equal pixels must give back 200 exactly.
TEST(MiniCvResize, UniformStaysUniformAndEdgesRepeat) {
    for (int channels : {1, 3, 4}) {
        std::vector<uint8_t> flat(7 * 5 * channels, 200);
        minicv::Mat src = wrap(flat, 5, 7, channels);
        for (minicv::Size size : {minicv::Size(1, 1), minicv::Size(3, 2), minicv::Size(29, 31)}) {
            minicv::Mat dst;
            minicv::resize(src, dst, size);
            for (int i = 0; i < size.width * size.height * channels; ++i)
                ASSERT_EQ(dst.data[i], 200) << channels << " channels, " << size.width;
        }
    }

    // Upscaling 3 columns to 12: positions below 0 take column 0 alone, those at or past 2 the
    // last column alone.
    std::vector<uint8_t> ramp = {10, 130, 250};
    minicv::Mat src = wrap(ramp, 1, 3);
    minicv::Mat dst;
    minicv::resize(src, dst, minicv::Size(12, 5));
    for (int r = 0; r < 5; ++r) {
        const std::vector<int> row = row_of(dst, r);
        EXPECT_EQ(row[0], 10);
        EXPECT_EQ(row[1], 10);
        EXPECT_EQ(row[10], 250);
        EXPECT_EQ(row[11], 250);
        // Scaling 3 to 12 uses a scale of 0.25, so output 2 sits at 2.5 * 0.25 - 0.5 = 0.125. That
        // mixes 10 and 130 and gives about 25, above the edge value.
        EXPECT_GT(row[2], 10);
    }

    // A one-pixel source fills everything with its value without reading past it.
    std::vector<uint8_t> one = {77};
    // With a one-column, one-row source, both neighbours in each direction are the same pixel and
    // carry the whole weight.
    minicv::resize(wrap(one, 1, 1), dst, minicv::Size(5, 4));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(dst.data[i], 77);
}

// The fixed-point formula evaluated independently for each output value.
struct Weights {
    int index;
    int w0;
    int w1;
};

// The position is (d + 0.5) * src_len / dst_len - 0.5, computed in double and then held as a
// float, as the kernels keep it. For example, d = 1, src 4, dst 8 gives p = 0.25, s = 0 and
// weights 1536 and 512.
Weights weights_at(int d, int src_len, int dst_len) {
    const double scale = static_cast<double>(src_len) / dst_len;
    const float p = static_cast<float>(std::fma(d + 0.5, scale, -0.5));
    int s = static_cast<int>(std::floor(p));
    const float frac = p - static_cast<float>(s);
    if (src_len == 1) return {0, 2048, 0};
    if (s < 0) return {0, 2048, 0};
    // At or past the last pixel, the index steps back to src_len - 2 and all the weight goes to
    // index + 1. This keeps both reads in range.
    if (s >= src_len - 1) return {src_len - 2, 0, 2048};
    return {s, static_cast<int>(std::lround((1.f - frac) * 2048.f)),
            static_cast<int>(std::lround(frac * 2048.f))};
}

// Horizontal sums are scaled by 2048 / 16 = 128. Vertical weights times those sums, shifted right
// by 16, are scaled by 4, and (v + 2) >> 2 rounds back. For a full-weight 100: 12800, then 400,
// then (400 + 2) >> 2 = 100. Each vertical term is cut off before the sum, as in the kernels.
std::vector<uint8_t> reference_resize(const std::vector<uint8_t>& src, int sw, int sh, int cn,
                                      int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * cn);
    for (int dy = 0; dy < h; ++dy) {
        const Weights b = weights_at(dy, sh, h);
        // A one-row source has no second row, so y1 repeats row 0, whose weight w1 is 0.
        const int y1 = sh > 1 ? b.index + 1 : b.index;
        for (int dx = 0; dx < w; ++dx) {
            const Weights a = weights_at(dx, sw, w);
            const int x1 = sw > 1 ? a.index + 1 : a.index;
            for (int c = 0; c < cn; ++c) {
                auto px = [&](int y, int x) { return src[(y * sw + x) * cn + c]; };
                const int r0 = (px(b.index, a.index) * a.w0 + px(b.index, x1) * a.w1) >> 4;
                const int r1 = (px(y1, a.index) * a.w0 + px(y1, x1) * a.w1) >> 4;
                int v = (((b.w0 * r0) >> 16) + ((b.w1 * r1) >> 16) + 2) >> 2;
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                out[(dy * w + dx) * cn + c] = static_cast<uint8_t>(v);
            }
        }
    }
    return out;
}

// Each size row holds source width, source height, target width and target height. The rows
// include one-pixel sides, a 3280-to-320 shrink and an equal size. The fixed seed makes the pixels
// the same on every run.
TEST(MiniCvResize, KernelsMatchPerPixelFormula) {
    std::mt19937 rng(1234);
    const int sizes[][4] = {{1, 7, 13, 3},     {7, 1, 5, 9},     {13, 13, 127, 1}, {127, 7, 13, 13},
                            {3280, 4, 320, 7}, {33, 29, 17, 58}, {2, 2, 1, 1},     {9, 9, 9, 4}};
    for (int cn : {1, 3, 4}) {
        for (const auto& s : sizes) {
            const int sw = s[0], sh = s[1], w = s[2], h = s[3];
            SCOPED_TRACE(testing::Message()
                         << cn << " ch " << sw << "x" << sh << " -> " << w << "x" << h);
            std::vector<uint8_t> pixels(static_cast<size_t>(sw) * sh * cn);
            for (auto& p : pixels) p = static_cast<uint8_t>(rng());
            minicv::Mat dst;
            minicv::resize(wrap(pixels, sh, sw, cn), dst, minicv::Size(w, h));
            // At equal size, resize copies rather than running the formula, so there is nothing to
            // compare. The call above still runs it.
            if (w == sw && h == sh) continue;
            const std::vector<uint8_t> want = reference_resize(pixels, sw, sh, cn, w, h);
            ASSERT_EQ(std::vector<uint8_t>(dst.data, dst.data + want.size()), want);
        }
    }
}

}  // namespace
