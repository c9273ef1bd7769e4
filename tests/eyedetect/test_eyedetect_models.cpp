// The cascade with the compiled-in networks: loading, the first network's score maps over the
// pyramid, and whole detections through the flat interface, also from several threads.
// Skipped when the blobs were not there at build time.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "embedded_models.h"
#include "eye_detect_wrap.h"
#include "eye_frames.h"
#include "mtcnn.h"

namespace {

bool BlobsPresent() {
    return pnet_param_bin_size && pnet_bin_size && rnet_param_bin_size && rnet_bin_size &&
           onet_param_bin_size && onet_bin_size;
}

#define SKIP_WITHOUT_BLOBS() \
    if (!BlobsPresent()) GTEST_SKIP() << "the eye cascade's blobs were missing at build time"

TEST(MtcnnModels, LoadsOnlyWhenAllSixBlobsLoad) {
    SKIP_WITHOUT_BLOBS();
    MtcnnDetector ok;
    ASSERT_EQ(ok.CreateNetColor(), 0);
    EXPECT_EQ(ok.cell_size, 20);

    for (int broken = 0; broken < 6; ++broken) {
        SCOPED_TRACE(broken);
        MtcnnBlobs blobs = MtcnnBlobs::Embedded();
        MtcnnBlobs::Blob* all[] = {&blobs.pnet_param, &blobs.pnet_model, &blobs.rnet_param,
                                   &blobs.rnet_model, &blobs.onet_param, &blobs.onet_model};
        all[broken]->size /= 2;  // a truncated blob
        MtcnnDetector d;
        EXPECT_EQ(d.CreateNetColor(blobs), -1);
    }
}

TEST(MtcnnModels, ScoreMapsOverThePyramid) {
    SKIP_WITHOUT_BLOBS();
    MtcnnDetector d;
    ASSERT_EQ(d.CreateNetColor(), 0);
    d.SetMinDetSize(51);
    std::vector<char> pixels = MakeEyeFrame(320, 359);
    minicv::Mat img;
    img.data = reinterpret_cast<uint8_t*>(pixels.data());
    img.rows = 359;
    img.cols = 320;
    img.channels = 1;
    for (double s : d.PyramidScales(img.rows, img.cols)) {
        SCOPED_TRACE(s);
        const int w = static_cast<int>(s * img.cols), h = static_cast<int>(s * img.rows);
        minicv::Mat level;
        minicv::resize(img, level, minicv::Size(w, h));
        ncnn::Mat in = ncnn::Mat::from_pixels(level.data, ncnn::Mat::PIXEL_GRAY2BGR, w, h);
        in.substract_mean_normalize(d.mean_vals, d.norm_vals);
        ncnn::Extractor ex = d.Pnet.create_extractor();
        ex.input(0, in);
        ncnn::Mat score, location;
        ASSERT_EQ(ex.extract(12, score), 0);
        ASSERT_EQ(ex.extract(13, location), 0);
        EXPECT_EQ(score.w, (w - 20) / 4 + 1);
        EXPECT_EQ(score.h, (h - 20) / 4 + 1);
        EXPECT_EQ(score.c, 1);
        EXPECT_EQ(location.c, 4);
        for (size_t i = 0; i < static_cast<size_t>(score.w * score.h); ++i) {
            ASSERT_GE(score[i], 0.f);
            ASSERT_LE(score[i], 1.f);
        }
    }
}

void ExpectSaneOutput(const T_KvEyeOutput& out, int width, int height) {
    ASSERT_GE(out.eye_num, 0);
    ASSERT_LE(out.eye_num, 2);
    for (int e = 0; e < 2; ++e) {
        const T_KvEyeBox& b = out.eye_box[e];
        if (e >= out.eye_num) {
            EXPECT_EQ(b.x1 | b.y1 | b.x2 | b.y2, 0);
            continue;
        }
        EXPECT_GE(b.x1, 0);
        EXPECT_LE(b.x2, width);
        EXPECT_GE(b.y1, 0);
        EXPECT_LE(b.y2, height);
        EXPECT_LE(b.x1, b.x2);
        EXPECT_LE(b.y1, b.y2);
    }
    if (out.eye_num == 2) {
        EXPECT_LE(out.eye_box[0].x1, out.eye_box[1].x1);
    }
}

TEST(EyeDetectModels, WholeFrameFromSeveralThreads) {
    SKIP_WITHOUT_BLOBS();
    ASSERT_EQ(EyeDetectInit(), 0);
    const int w = 640, h = 480;
    std::vector<char> frame = MakeEyeFrame(w, h);
    T_KvEyeOutput first;
    ASSERT_EQ(EyeDetect(w, h, frame.data(), &first), 0);
    ExpectSaneOutput(first, w, h);

    // Callers on several threads are served one at a time and get the same answer.
    std::vector<std::thread> threads;
    std::vector<T_KvEyeOutput> results(4);
    std::vector<int> codes(4, -100);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] { codes[t] = EyeDetect(w, h, frame.data(), &results[t]); });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(codes[t], 0);
        EXPECT_EQ(std::memcmp(&results[t], &first, sizeof(first)), 0);
    }
}

}  // namespace
