// The tensor's layout, copies and reshapes, pixel import, normalisation and bilinear resize.
#include "ncnn/mat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "block_cache_switch.h"
#include "nn_test_util.h"

namespace {

using nntest::expect_mat;
using nntest::make_mat;

TEST(NnMat, ChannelStepIsAlignedToSixteenBytes) {
    struct Row {
        int dims, w, h, c;
        size_t cstep;
    };
    const Row rows[] = {{3, 5, 3, 2, 16}, {3, 4, 4, 3, 16}, {3, 3, 1, 1, 4},
                        {3, 1, 1, 7, 4},  {2, 5, 3, 1, 15}, {1, 7, 1, 1, 7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dims << "-D " << r.w << "x" << r.h << "x" << r.c);
        ncnn::Mat m = r.dims == 1   ? ncnn::Mat(r.w)
                      : r.dims == 2 ? ncnn::Mat(r.w, r.h)
                                    : ncnn::Mat(r.w, r.h, r.c);
        EXPECT_EQ(m.dims, r.dims);
        EXPECT_EQ(m.cstep, r.cstep);
        EXPECT_EQ(m.total(), r.cstep * r.c);
        EXPECT_EQ(m.elemsize, 4u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 16, 0u);
        for (int q = 0; q < m.c; q++)
            EXPECT_EQ(static_cast<float*>(m.channel(q)), static_cast<float*>(m) + q * r.cstep);
    }
    EXPECT_TRUE(ncnn::Mat(0, 3, 3).empty());
    EXPECT_TRUE(ncnn::Mat(-1).empty());
}

TEST(NnMat, CopiesShareAndClonesDoNot) {
    ncnn::Mat a = make_mat(3, 3, 3, 2, std::vector<float>(18, 1.f));
    ncnn::Mat b = a;
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(*a.refcount, 2);
    ncnn::Mat c = a.clone();
    EXPECT_NE(c.data, a.data);
    EXPECT_EQ(c.cstep, a.cstep);
    c.channel(1)[0] = 5.f;
    EXPECT_EQ(a.channel(1)[0], 1.f);
    b.release();
    EXPECT_EQ(*a.refcount, 1);
    ncnn::Mat moved = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(*moved.refcount, 1);
}

TEST(NnMat, ReshapeRemovesChannelGapsAndSharesDenseData) {
    std::vector<float> v(18);
    for (int i = 0; i < 18; i++) v[i] = static_cast<float>(i);
    ncnn::Mat gappy = make_mat(3, 3, 3, 2, v);  // cstep 12 for 9 values
    ncnn::Mat flat = gappy.reshape(18);
    expect_mat(flat, 1, 18, 1, 1, v);
    expect_mat(flat.reshape(3, 3, 2), 3, 3, 3, 2, v);
    EXPECT_TRUE(gappy.reshape(17).empty());

    ncnn::Mat dense(4, 4, 2);  // cstep 16 = w*h: no copy
    EXPECT_EQ(dense.reshape(32).data, dense.data);
    EXPECT_EQ(dense.reshape(8, 4).data, dense.data);
}

// Each thread keeps the blocks its inferences free for the next ones (not under the address
// sanitizer, which must see every use after free). A block that served a smaller blob still
// serves its own size afterwards.
TEST(NnMat, FreedBlocksServeTheThreadsNextBlobs) {
    if (!TOLVANE_NN_BLOCK_CACHE) GTEST_SKIP() << "blocks are not cached under the sanitizer";
    std::thread([] {  // a thread of its own starts with an empty cache
        void* big = ncnn::Mat(64, 64, 16).data;
        EXPECT_EQ(ncnn::Mat(64, 64, 10).data, big);  // within twice the size: the same block
        EXPECT_EQ(ncnn::Mat(64, 64, 16).data, big) << "the block went back at its own size";
    })
        .join();
}

TEST(NnPixels, GrayAndGrayToThreeChannels) {
    // A 3x2 image in rows of stride 4 (the fourth byte of each row is padding).
    const unsigned char px[] = {0, 128, 255, 9, 1, 2, 3, 9};
    ncnn::Mat g = ncnn::Mat::from_pixels(px, ncnn::Mat::PIXEL_GRAY, 3, 2, 4);
    expect_mat(g, 3, 3, 2, 1, {0, 128, 255, 1, 2, 3});
    ncnn::Mat bgr = ncnn::Mat::from_pixels(px, ncnn::Mat::PIXEL_GRAY2BGR, 3, 2, 4);
    expect_mat(bgr, 3, 3, 2, 3, {0, 128, 255, 1, 2, 3, 0, 128, 255, 1, 2, 3, 0, 128, 255, 1, 2, 3});
    EXPECT_EQ(static_cast<int>(ncnn::Mat::PIXEL_GRAY2BGR), 0x20003);
    EXPECT_EQ(ncnn::Mat::from_pixels(px, ncnn::Mat::PIXEL_GRAY, 4, 2).w, 4);
    EXPECT_TRUE(ncnn::Mat::from_pixels(px, ncnn::Mat::PIXEL_RGB, 2, 2).empty());
    EXPECT_TRUE(ncnn::Mat::from_pixels(nullptr, ncnn::Mat::PIXEL_GRAY, 2, 2).empty());
    EXPECT_TRUE(ncnn::Mat::from_pixels(px, ncnn::Mat::PIXEL_GRAY, 0, 2).empty());
}

TEST(NnPixels, MeanAndNormalise) {
    const float mean[] = {127.5f, 10.f};
    const float norm[] = {0.0078431f, 2.f};
    struct Row {
        const float* mean;
        const float* norm;
        std::vector<float> want;
    };
    const Row rows[] = {
        {mean, norm, {255 * 0.0078431f - 127.5f * 0.0078431f, -127.5f * 0.0078431f, 20, -20}},
        {mean, nullptr, {127.5f, -127.5f, 10, -10}},
        {nullptr, norm, {255 * 0.0078431f, 0, 40, 0}},
        {nullptr, nullptr, {255, 0, 20, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.mean ? "mean " : "") << (r.norm ? "norm" : ""));
        ncnn::Mat m = make_mat(3, 2, 1, 2, {255, 0, 20, 0});
        m.substract_mean_normalize(r.mean, r.norm);
        expect_mat(m, 3, 2, 1, 2, r.want, 1e-6f);
    }
}

TEST(NnResize, HalfPixelBilinear) {
    ncnn::Mat dst;
    ncnn::resize_bilinear(make_mat(3, 2, 2, 1, {0, 1, 2, 3}), dst, 4, 1);
    // Rows blend to the middle (1, 2), columns spread 0.25 / 0.75 with clamped ends.
    expect_mat(dst, 3, 4, 1, 1, {1, 1.25f, 1.75f, 2});
    // One source pixel copies; a 2-D source is resized along w only.
    ncnn::resize_bilinear(make_mat(3, 1, 1, 2, {5, -5}), dst, 3, 2);
    expect_mat(dst, 3, 3, 2, 2, {5, 5, 5, 5, 5, 5, -5, -5, -5, -5, -5, -5});
    ncnn::resize_bilinear(make_mat(2, 2, 2, 1, {0, 1, 4, 5}), dst, 4, 7);
    expect_mat(dst, 2, 4, 2, 1, {0, 0.25f, 0.75f, 1, 4, 4.25f, 4.75f, 5});
    // The same size shares the data; bad sizes give an empty result.
    ncnn::Mat src(3, 3, 2);
    ncnn::resize_bilinear(src, dst, 3, 3);
    EXPECT_EQ(dst.data, src.data);
    ncnn::resize_bilinear(src, dst, 0, 3);
    EXPECT_TRUE(dst.empty());
}

}  // namespace
