// The cascade's stages on networks with constant outputs: which boxes pass, what they carry on,
// and the whole cascade's shape of result.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_nets.h"
#include "mtcnn.h"

namespace {

struct Image {
    std::vector<uint8_t> pixels;
    minicv::Mat mat;
    Image(int w, int h) : pixels(static_cast<size_t>(w) * h) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
        mat.data = pixels.data();
        mat.rows = h;
        mat.cols = w;
        mat.channels = 1;
    }
};

DetInfo Candidate(int x1, int y1, int x2, int y2) {
    DetInfo b{};
    b.score = 0.65f;
    b.x1 = x1;
    b.x2 = x2;
    b.y1 = y1;
    b.y2 = y2;
    b.area = 1.f;
    return b;
}

float sigmoid(float x) { return 1.f / (1.f + std::exp(-x)); }

TEST(MtcnnStages, LaterStagesKeepBoxesScoringAboveThreshold) {
    const std::vector<float> reg = {0.1f, -0.2f, 0.3f, 0.4f};
    Image img(120, 100);
    for (bool third : {false, true}) {
        SCOPED_TRACE(third ? "third stage" : "second stage");
        const int side = third ? 48 : 24;
        const int score_blob = third ? 18 : 15;
        for (float bias : {1.f, 0.8f}) {  // sigmoid 0.731 passes 0.7, sigmoid 0.690 does not
            MtcnnDetector d;
            ASSERT_TRUE(
                MakeStageNet(side, score_blob, bias, reg).LoadInto(third ? d.Onet : d.Rnet));
            // One box inside, one reaching past the image (cut with zero padding).
            std::vector<DetInfo> in{Candidate(10, 10, 40, 40), Candidate(100, 80, 130, 115)};
            std::vector<DetInfo> out =
                third ? d.Onet_Detect(img.mat, in) : d.Rnet_Detect(img.mat, in);
            if (sigmoid(bias) <= 0.7f) {
                EXPECT_TRUE(out.empty());
                continue;
            }
            ASSERT_EQ(out.size(), 2u);
            for (size_t i = 0; i < out.size(); ++i) {
                EXPECT_NEAR(out[i].score, sigmoid(bias), 1e-6);
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[i].reg[k], reg[k], 1e-6);
                EXPECT_EQ(out[i].x1, in[i].x1);  // coordinates and area wait for Refine
                EXPECT_EQ(out[i].y2, in[i].y2);
                EXPECT_EQ(out[i].area, 1.f);
            }
        }
    }
}

TEST(MtcnnStages, WholeCascadeOnConstantNetworks) {
    Image img(160, 180);
    const std::vector<float> no_reg = {0.f, 0.f, 0.f, 0.f};

    MtcnnDetector quiet;  // no proposal scores above 0.6
    ASSERT_TRUE(MakeProposalNet(0.3f, no_reg).LoadInto(quiet.Pnet));
    ASSERT_TRUE(MakeStageNet(24, 15, 3.f, no_reg).LoadInto(quiet.Rnet));
    ASSERT_TRUE(MakeStageNet(48, 18, 3.f, no_reg).LoadInto(quiet.Onet));
    quiet.cell_size = 20;
    quiet.SetMinDetSize(40);
    EXPECT_TRUE(quiet.Pnet_Detect(img.mat).empty());
    EXPECT_TRUE(quiet.DetectAll(img.mat).empty());

    MtcnnDetector d;
    ASSERT_TRUE(MakeProposalNet(2.f, no_reg).LoadInto(d.Pnet));
    ASSERT_TRUE(MakeStageNet(24, 15, 3.f, no_reg).LoadInto(d.Rnet));
    ASSERT_TRUE(MakeStageNet(48, 18, 3.f, no_reg).LoadInto(d.Onet));
    d.cell_size = 20;
    d.SetMinDetSize(40);

    // Level 0 at scale 0.5 (80 x 90) has 16 x 18 cells, all above the threshold.
    const std::vector<DetInfo> p = d.Pnet_Detect(img.mat);
    ASSERT_FALSE(p.empty());
    for (const DetInfo& b : p) EXPECT_NEAR(b.score, sigmoid(2.f), 1e-6);

    const std::vector<DetInfo> boxes = d.DetectAll(img.mat);
    ASSERT_FALSE(boxes.empty());
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        const DetInfo& b = boxes[i];
        EXPECT_NEAR(b.score, sigmoid(3.f), 1e-6);
        EXPECT_GE(b.x1, 0);
        EXPECT_GE(b.y1, 0);
        EXPECT_LE(b.x2, 159);
        EXPECT_LE(b.y2, 179);
        EXPECT_LE(b.x1, b.x2);
        EXPECT_LE(b.y1, b.y2);
        EXPECT_FLOAT_EQ(b.area, static_cast<float>((b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1)));
        // After the last suppression no two boxes cover more than 70 % of the smaller one.
        for (size_t j = 0; j < i; ++j) EXPECT_LE(d.calcIOU(boxes[j], b, "min"), 0.7f);
    }
}

}  // namespace
