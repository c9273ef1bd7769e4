// Shared pixel blocks of minicv::Mat and the zero-padding crop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "miniOpencv.h"
#include "wrap_pixels.h"

namespace {

// An owned deep copy, made the way callers get one: resizing to the same size.
minicv::Mat owned_copy(const minicv::Mat& src) {
    // Resizing to the source's own size yields a Mat that owns a fresh pixel block.
    minicv::Mat dst;
    minicv::resize(src, dst, minicv::Size(src.cols, src.rows));
    return dst;
}

TEST(MiniCvMat, OwnedBlockLayout) {
    // The sizes include counts that are not multiples of 4, such as 1, 3, 5 and 13.
    for (int n : {1, 3, 4, 5, 13, 640 * 480}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> pixels(n, 7);
        minicv::Mat m = owned_copy(wrap(pixels, 1, n));
        ASSERT_NE(m.data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 16, 0u);
        // The pixel count is rounded up to a multiple of 4, so 5 becomes 8 and 13 becomes 16. The
        // share counter sits right after the padding, in the same block.
        const int padded = (n + 3) & ~3;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(m.refcount), m.data + padded);
        EXPECT_EQ(*m.refcount, 1);
        uintptr_t block;
        // The 8 bytes before the pixels hold the block's start address. The pixels start 8 to 23
        // bytes past it: that 8-byte slot plus up to 15 bytes of 16-byte alignment.
        std::memcpy(&block, m.data - 8, sizeof(block));
        EXPECT_GE(reinterpret_cast<uintptr_t>(m.data), block + 8);
        EXPECT_LE(reinterpret_cast<uintptr_t>(m.data), block + 23);
    }
}

TEST(MiniCvMat, SharingCountsAndReleases) {
    std::vector<uint8_t> pixels(12, 1);
    minicv::Mat a = owned_copy(wrap(pixels, 3, 4));
    {
        // Copy construction adds a share to the same block instead of copying pixels.
        minicv::Mat b = a;
        EXPECT_EQ(*a.refcount, 2);
        minicv::Mat c;
        c = b;
        EXPECT_EQ(*a.refcount, 3);
        c = c;  // self-assignment keeps the share
        EXPECT_EQ(*a.refcount, 3);
        EXPECT_EQ(c.data, a.data);
        // Release drops this Mat's share and zeroes its pointers and sizes, while a keeps its
        // data.
        c.release();
        EXPECT_EQ(c.data, nullptr);
        EXPECT_EQ(c.refcount, nullptr);
        EXPECT_EQ(c.rows + c.cols + c.channels, 0);
        EXPECT_EQ(*a.refcount, 2);
    }
    // Leaving the scope destroys b, the last other share, so the count falls back to 1.
    EXPECT_EQ(*a.refcount, 1);

    // Assigning over an owned Mat gives up its old block; a wrapping Mat never frees.
    minicv::Mat w = wrap(pixels, 3, 4);
    a = w;
    EXPECT_EQ(a.refcount, nullptr);
    EXPECT_EQ(a.data, pixels.data());
    a.release();
    // Releasing a Mat that only wraps the vector leaves the vector's pixels intact.
    EXPECT_EQ(pixels[0], 1);
}

TEST(MiniCvMat, SharedBlockReleasedFromManyThreads) {
    std::vector<uint8_t> pixels(64 * 64, 9);
    for (int round = 0; round < 20; ++round) {
        minicv::Mat base = owned_copy(wrap(pixels, 64, 64));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Each thread captures its own share of base and takes 1000 more transient shares, so
            // 1000 reads of value 9 sum to 9000.
            threads.emplace_back([base]() mutable {
                int sum = 0;
                for (int i = 0; i < 1000; ++i) {
                    minicv::Mat copy = base;
                    sum += copy.data[i % 64];
                }
                EXPECT_EQ(sum, 9000);
                base.release();
            });
        }
        // The main thread drops its share before joining, so the block's last release happens in
        // whichever thread finishes last. This is repeated over 20 rounds.
        base.release();
        for (auto& t : threads) t.join();
    }
}

// rect is the request. clamped is what pad_crop_image leaves in the rect it takes by reference.
struct CropCase {
    minicv::Rect_<int> rect;
    minicv::Rect_<int> clamped;
};

TEST(MiniCvCrop, ClampsAndPadsWithZeros) {
    // A 100 x 100 image whose pixel (r, c) holds (r + c) % 250 + 1, never zero.
    std::vector<uint8_t> pixels(100 * 100);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) pixels[r * 100 + c] = static_cast<uint8_t>((r + c) % 250 + 1);
    minicv::Mat src = wrap(pixels, 100, 100);

    // Clamping trims against 99, not 100: {90, 95, 20, 20} becomes width 99 - 90 = 9 and height 99
    // - 95 = 4. A rect past the image keeps a negative size, so 200 gives width 99 - 200 = -101.
    const CropCase cases[] = {
        {{-5, -5, 20, 20}, {0, 0, 15, 15}},    {{-5, 10, 30, 4}, {0, 10, 25, 4}},
        {{90, 95, 20, 20}, {90, 95, 9, 4}},    // the last column and row are never copied
        {{10, 10, 89, 89}, {10, 10, 89, 89}},  // ends just before the last column and row
        {{200, 10, 8, 8}, {200, 10, -101, 8}}, {{-50, -50, 10, 10}, {0, 0, -40, -40}},
    };
    for (const CropCase& k : cases) {
        minicv::Rect_<int> r = k.rect;
        SCOPED_TRACE(testing::Message()
                     << "rect " << r.x << "," << r.y << "," << r.width << "," << r.height);
        minicv::Mat out = minicv::pad_crop_image(src, r);
        EXPECT_EQ(r.x, k.clamped.x);
        EXPECT_EQ(r.y, k.clamped.y);
        EXPECT_EQ(r.width, k.clamped.width);
        EXPECT_EQ(r.height, k.clamped.height);
        // The output keeps the requested size, and the clamping only decides which pixels get
        // copied.
        ASSERT_EQ(out.rows, k.rect.height);
        ASSERT_EQ(out.cols, k.rect.width);
        ASSERT_NE(out.refcount, nullptr);
        for (int i = 0; i < out.rows; ++i) {
            for (int j = 0; j < out.cols; ++j) {
                const int sr = k.rect.y + i;
                const int sc = k.rect.x + j;
                // Copied pixels must have row and column below 99, and every other output pixel
                // must be 0.
                const bool inside = sr >= 0 && sc >= 0 && sr < 99 && sc < 99;
                const int want = inside ? pixels[sr * 100 + sc] : 0;
                ASSERT_EQ(out.data[i * out.cols + j], want) << "at " << i << "," << j;
            }
        }
    }
}

TEST(MiniCvCrop, KeepsChannelsAndHandlesEmptyInput) {
    std::vector<uint8_t> pixels(4 * 4 * 3);
    std::iota(pixels.begin(), pixels.end(), 1);
    minicv::Mat src = wrap(pixels, 4, 4, 3);
    // The rect starts one column left of the image, so row 0 is three zero bytes followed by
    // source pixels 0 and 1 (bytes 1 to 6).
    minicv::Rect_<int> r(-1, 0, 3, 2);
    minicv::Mat out = minicv::pad_crop_image(src, r);
    ASSERT_EQ(out.channels, 3);
    const uint8_t want_row0[9] = {0, 0, 0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out.data[i], want_row0[i]);

    minicv::Mat empty;
    minicv::Rect_<int> r2(0, 0, 5, 5);
    minicv::Mat none = minicv::pad_crop_image(empty, r2);
    EXPECT_EQ(none.data, nullptr);  // no channels, so no pixels

    // A zero width gives neither pixels nor a share counter.
    minicv::Rect_<int> degenerate(1, 1, 0, 3);
    minicv::Mat zero = minicv::pad_crop_image(src, degenerate);
    EXPECT_EQ(zero.data, nullptr);
    EXPECT_EQ(zero.refcount, nullptr);
}

}  // namespace
