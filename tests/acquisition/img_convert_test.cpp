// Frame conversions and eye cropping: the preview BMP's bytes, the crop windows and the eye index
// convention, JPEG decoding and the decode-buffer check.
#include "img_convert.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vector>

#include "camsim_control.h"
#include "data_queue.h"

namespace {

uint32_t Le32(const unsigned char* p) {
    // Assembles a little-endian 32-bit value; the top byte is widened first so a byte of 0x80 or
    // more is not shifted into an int's sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<unsigned char> Plane(int w, int h) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = (x * 7 + y * 13) & 0xFF;
    return p;
}

TEST(YUV400ToBmpMirror, PreviewFileImage) {
    const int w = 640, h = 360;
    const auto grey = Plane(w, h);
    // 14-byte file header, 40-byte info header and 256 four-byte palette entries give the
    // 1078-byte pixel offset; 1078 + 640 * 360 = 231478. Sixteen spare bytes filled with 0xCC
    // catch writes past the file image.
    std::vector<unsigned char> bmp(231478 + 16, 0xCC);
    ASSERT_EQ(YUV400ToBmpMirror(grey.data(), w, h, bmp.data()), 0);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(Le32(&bmp[2]), 231478u);
    EXPECT_EQ(Le32(&bmp[6]), 0u);
    EXPECT_EQ(Le32(&bmp[10]), 1078u);
    EXPECT_EQ(Le32(&bmp[14]), 40u);
    EXPECT_EQ(Le32(&bmp[18]), 640u);
    EXPECT_EQ(Le32(&bmp[22]), 360u);
    // One plane at 8 bits per pixel.
    EXPECT_EQ(bmp[26] | (bmp[27] << 8), 1);
    EXPECT_EQ(bmp[28] | (bmp[29] << 8), 8);
    // Compression, image size, resolution and colour-count fields are all left zero.
    for (int i = 30; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << i;
    for (int i = 0; i < 256; ++i) {
        const unsigned char* e = &bmp[54 + 4 * i];
        // A grey palette: entry i has i in its three colour bytes and 255 in the fourth.
        ASSERT_TRUE(e[0] == i && e[1] == i && e[2] == i && e[3] == 255) << i;
    }
    EXPECT_EQ(bmp[1078], grey[w * h - 1]);  // the bottom-right pixel first
    EXPECT_EQ(bmp[231477], grey[0]);        // the top-left pixel last
    EXPECT_EQ(bmp[231478], 0xCC);           // nothing written behind the file image
}

TEST(YUV400ToBmpMirror, OddSizesMatchTheRowByRowMirror) {
    for (int w : {1, 7, 13}) {
        for (int h : {1, 3, 5}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const auto grey = Plane(w, h);
            // The buffer is 1078 + w * h bytes, so the expected rows are packed w bytes each, with
            // no padding even for the odd widths.
            std::vector<unsigned char> bmp(1078 + w * h);
            ASSERT_EQ(YUV400ToBmpMirror(grey.data(), w, h, bmp.data()), 0);
            for (int r = 0; r < h; ++r)
                for (int j = 0; j < w; ++j)
                    ASSERT_EQ(bmp[1078 + r * w + j], grey[(h - 1 - r) * w + (w - 1 - j)]);
        }
    }
}

TEST(YUV400ToBmpMirror, RefusesBadArguments) {
    const auto grey = Plane(8, 8);
    std::vector<unsigned char> out(2000, 0x77);
    struct Row {
        const unsigned char* grey;
        int w, h;
        unsigned char* out;
    } rows[] = {{grey.data(), 0, 8, out.data()},
                {grey.data(), 8, 0, out.data()},
                {grey.data(), -8, 8, out.data()},
                {nullptr, 8, 8, out.data()},
                {grey.data(), 8, 8, nullptr}};
    for (const Row& r : rows) {
        EXPECT_EQ(YUV400ToBmpMirror(r.grey, r.w, r.h, r.out), -1);
    }
    // Refusal happens before any write, so the output keeps its 0x77 fill.
    EXPECT_EQ(out, std::vector<unsigned char>(2000, 0x77));
}

// Camera frame size; every eye crop is 640 x 480.
constexpr int kW = 3280, kH = 1840;

// Where a 640 x 480 crop came from, found by its first row and checked over its whole window.
void ExpectWindow(const std::vector<unsigned char>& frame, const unsigned char* crop, int x0,
                  int y0) {
    for (int k = 0; k < 480; ++k) {
        // Compares each of the 480 crop rows with the frame row y0 + k starting at column x0.
        ASSERT_EQ(memcmp(crop + k * 640, frame.data() + (y0 + k) * kW + x0, 640), 0)
            << "row " << k << " of the window at " << x0 << "," << y0;
    }
}

TEST(CropEyeYUV400, WindowStaysInsideTheFrame) {
    const auto frame = Plane(kW, kH);
    struct Row {
        // The window is centred, x0 = cx - 320 and y0 = cy - 240, then clamped to [0, 3280 - 640 =
        // 2640] and [0, 1840 - 480 = 1360]; e.g. (3200, 1800) gives (2880, 1560), clamped to
        // (2640, 1360).
        int cx, cy, x0, y0;
    } rows[] = {{200, 150, 0, 0},
                {3200, 1800, 2640, 1360},
                {1640, 920, 1320, 680},
                {320, 240, 0, 0},
                {2960, 1600, 2640, 1360},
                {-50, -9, 0, 0},
                {100000, 100000, 2640, 1360}};
    std::vector<unsigned char> out(640 * 480);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cx << "," << r.cy);
        EXPECT_EQ(CropEyeYUV400(r.cx, r.cy, kW, kH, frame.data(), out.data()), 0);
        ExpectWindow(frame, out.data(), r.x0, r.y0);
    }
}

struct EyeRow {
    const char* name;
    int eye_num;
    T_KvEyeBox boxes[2];
    int want0_x0, want0_y0;  // window of eye 0, or -1 for absent
    int want1_x0, want1_y0;  // window of eye 1, or -1 for absent
};

class CropEyeFromYuvTest : public ::testing::TestWithParam<EyeRow> {};

TEST_P(CropEyeFromYuvTest, EyeIndexConvention) {
    // Static so the large frame is built once for every parameter row; the 0xEE fill shows whether
    // an image was written at all.
    static const auto frame = Plane(kW, kH);
    const EyeRow& r = GetParam();
    T_KvEyeOutput eyes{};
    eyes.eye_num = r.eye_num;
    eyes.eye_box[0] = r.boxes[0];
    eyes.eye_box[1] = r.boxes[1];
    std::vector<unsigned char> img0(640 * 480, 0xEE), img1(640 * 480, 0xEE);
    uint8_t valid0 = 0, valid1 = 0;
    EXPECT_EQ(
        CropEyeFromYuv(kW, kH, &eyes, frame.data(), img0.data(), img1.data(), &valid0, &valid1), 0);
    // A presence byte is 1 exactly when that eye's window is expected.
    EXPECT_EQ(valid0, r.want0_x0 >= 0 ? 1 : 0);
    EXPECT_EQ(valid1, r.want1_x0 >= 0 ? 1 : 0);
    if (r.want0_x0 >= 0) {
        ExpectWindow(frame, img0.data(), r.want0_x0, r.want0_y0);
    } else {
        EXPECT_EQ(img0, std::vector<unsigned char>(640 * 480, 0xEE));
    }
    if (r.want1_x0 >= 0) {
        ExpectWindow(frame, img1.data(), r.want1_x0, r.want1_y0);
    } else {
        EXPECT_EQ(img1, std::vector<unsigned char>(640 * 480, 0xEE));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Eyes, CropEyeFromYuvTest,
    ::testing::Values(
        EyeRow{"OneEyeLeftOfMiddleIsEye1", 1, {{100, 50, 300, 250}, {}}, -1, -1, 0, 0},
        EyeRow{
            "OneEyeNearBottomRightIsEye0", 1, {{3150, 1750, 3250, 1850}, {}}, 2640, 1360, -1, -1},
        EyeRow{
            "OneEyeExactlyInTheMiddleIsEye0", 1, {{1600, 900, 1680, 940}, {}}, 1320, 680, -1, -1},
        EyeRow{
            "OneEyeJustLeftOfTheMiddleIsEye1", 1, {{1600, 900, 1679, 940}, {}}, -1, -1, 1319, 680},
        EyeRow{"TwoEyesSmallerCentreIsEye1",
               2,
               {{900, 800, 1100, 1000}, {1900, 800, 2100, 1000}},
               1680,
               660,
               680,
               660},
        EyeRow{"TwoEyesEqualCentresFirstIsEye0",
               2,
               {{1000, 400, 1200, 600}, {1000, 1200, 1200, 1400}},
               780,
               260,
               780,
               1060},
        EyeRow{"NoEye", 0, {{100, 50, 300, 250}, {1900, 800, 2100, 1000}}, -1, -1, -1, -1},
        EyeRow{"BadCount", 3, {{100, 50, 300, 250}, {1900, 800, 2100, 1000}}, -1, -1, -1, -1},
        EyeRow{"NegativeCount", -1, {{100, 50, 300, 250}, {}}, -1, -1, -1, -1},
        EyeRow{"NegativeCornersFloorTheCentre", 1, {{-3, -3, 0, 0}, {}}, -1, -1, 0, 0}),
    [](const testing::TestParamInfo<EyeRow>& info) { return std::string(info.param.name); });

TEST(CropEyeFromYuv, PresenceBytesAreNeverCleared) {
    const auto frame = Plane(kW, kH);
    T_KvEyeOutput eyes{};
    eyes.eye_num = 1;
    eyes.eye_box[0] = {100, 50, 300, 250};
    std::vector<unsigned char> img0(640 * 480), img1(640 * 480);
    // valid0 starts at 1 although eye 0 is absent; it stays 1, so the function only sets presence
    // bytes and callers must clear them.
    uint8_t valid0 = 1, valid1 = 0;
    CropEyeFromYuv(kW, kH, &eyes, frame.data(), img0.data(), img1.data(), &valid0, &valid1);
    EXPECT_EQ(valid0, 1);
    EXPECT_EQ(valid1, 1);
}

std::vector<unsigned char> EncodeRgbJpeg(int w, int h, int subsamp) {
    // A uniform RGB image encoded at quality 90 with the given chroma subsampling; pitch 0 lets
    // TurboJPEG take w * 3.
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3, 100);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, subsamp, 90, 0), 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

TEST(TJpeg2Yuv, DecodesTheGreyPlaneOfACameraFrame) {
    const auto grey = Plane(kW, kH);
    std::vector<unsigned char> jpeg = camsim::EncodeGreyJpeg(grey.data(), kW, kH, 95);
    // The decoded grey plane fills the first w * h bytes; every 97th pixel is sampled, and a mean
    // error under 6 allows for JPEG loss at quality 95.
    ASSERT_EQ(TJpegYuvFits(jpeg.data(), jpeg.size(), kW, kH, 18874368), 0);
    std::vector<unsigned char> yuv(18874368);
    ASSERT_EQ(TJpeg2Yuv(jpeg.data(), jpeg.size(), kW, kH, yuv.data()), 0);
    double diff = 0;
    for (size_t i = 0; i < grey.size(); i += 97) diff += std::abs(grey[i] - yuv[i]);
    EXPECT_LT(diff / (grey.size() / 97), 6.0);
}

TEST(TJpeg2Yuv, DamagedFramesFailWithTheDecodersReason) {
    const auto grey = Plane(640, 480);
    const std::vector<unsigned char> good = camsim::EncodeGreyJpeg(grey.data(), 640, 480);
    std::vector<unsigned char> garbage = good;
    // One frame has its first 600 bytes scrambled, the other is cut to a third of its length.
    for (size_t i = 0; i < 600; ++i) garbage[i] = static_cast<unsigned char>(i * 31);
    std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 3);
    std::vector<unsigned char> yuv(640 * 480 * 3);
    for (auto* bad : {&garbage, &truncated}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(TJpeg2Yuv(bad->data(), bad->size(), 640, 480, yuv.data()), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("decompress to yuv failed: ", 0), 0u) << out;
        // The printed line must carry the decoder's own reason after the prefix, not just the
        // prefix and newline.
        EXPECT_GT(out.size(), strlen("decompress to yuv failed: \n"));
    }
}

TEST(TJpegYuvFits, HeaderMustMatchAndFit) {
    const auto j444 = EncodeRgbJpeg(64, 48, TJSAMP_444);
    const auto j420 = EncodeRgbJpeg(64, 48, TJSAMP_420);
    // 4:4:4 needs three full planes, 64 * 48 * 3 = 9216 bytes, and one byte less is refused; 4:2:0
    // needs only 64 * 48 * 1.5 = 4608.
    EXPECT_EQ(TJpegYuvFits(j444.data(), j444.size(), 64, 48, 64 * 48 * 3), 0);
    EXPECT_EQ(TJpegYuvFits(j444.data(), j444.size(), 64, 48, 64 * 48 * 3 - 1), -1);
    EXPECT_EQ(TJpegYuvFits(j420.data(), j420.size(), 64, 48, 64 * 48 * 3 / 2), 0);
    // The remaining rows are refused: the header's width differs from the stated one, a zero size,
    // a 10-byte input too short for a header, and null data.
    EXPECT_EQ(TJpegYuvFits(j444.data(), j444.size(), 32, 48, 1 << 20), -1);  // not the stated size
    EXPECT_EQ(TJpegYuvFits(j444.data(), j444.size(), 0, 0, 1 << 20), -1);
    EXPECT_EQ(TJpegYuvFits(j444.data(), 10, 64, 48, 1 << 20), -1);
    EXPECT_EQ(TJpegYuvFits(nullptr, 100, 64, 48, 1 << 20), -1);
}

}  // namespace
