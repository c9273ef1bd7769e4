// The cascade's box arithmetic: pyramid scales, proposals, regression, overlaps and suppression.
// None of it needs trained networks.
#include <gtest/gtest.h>

#include <vector>

#include "mtcnn.h"

namespace {

DetInfo box(int x1, int y1, int x2, int y2, float score = 0.9f) {
    DetInfo b{};
    b.score = score;
    b.x1 = x1;
    b.x2 = x2;
    b.y1 = y1;
    b.y2 = y2;
    b.area = static_cast<float>((x2 - x1 + 1) * (y2 - y1 + 1));
    return b;
}

void ExpectCorners(const DetInfo& b, int x1, int y1, int x2, int y2) {
    EXPECT_EQ(b.x1, x1);
    EXPECT_EQ(b.y1, y1);
    EXPECT_EQ(b.x2, x2);
    EXPECT_EQ(b.y2, y2);
}

TEST(MtcnnGeometry, ConstructorValues) {
    MtcnnDetector d;
    EXPECT_FLOAT_EQ(d.min_size, 48.f);
    EXPECT_FLOAT_EQ(d.threshold[0], 0.6f);
    EXPECT_FLOAT_EQ(d.threshold[1], 0.7f);
    EXPECT_FLOAT_EQ(d.threshold[2], 0.7f);
    EXPECT_FLOAT_EQ(d.nms_threshold[0], 0.5f);
    EXPECT_FLOAT_EQ(d.nms_threshold[1], 0.7f);
    EXPECT_FLOAT_EQ(d.nms_threshold[2], 0.7f);
    EXPECT_FLOAT_EQ(d.factor, 0.709f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(d.mean_vals[c], 127.5f);
        EXPECT_FLOAT_EQ(d.norm_vals[c], 0.0078431f);
    }
    EXPECT_EQ(d.num_threads, 4);
    d.SetMinDetSize(51);
    EXPECT_FLOAT_EQ(d.min_size, 51.f);
}

TEST(MtcnnGeometry, PyramidOfTheDetectionImage) {
    MtcnnDetector d;
    d.cell_size = 20;
    d.SetMinDetSize(51);
    const std::vector<double> scales = d.PyramidScales(359, 320);
    const struct {
        double scale;
        int w, h;
    } want[] = {{0.392157, 125, 140}, {0.278039, 88, 99}, {0.197130, 63, 70},
                {0.139765, 44, 50},   {0.099093, 31, 35}, {0.070257, 22, 25}};
    ASSERT_EQ(scales.size(), 6u);
    for (size_t i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(scales[i], want[i].scale, 5e-7);
        EXPECT_EQ(static_cast<int>(scales[i] * 320), want[i].w);
        EXPECT_EQ(static_cast<int>(scales[i] * 359), want[i].h);
    }

    // The first level must show more than the first network's 20-pixel field.
    EXPECT_TRUE(d.PyramidScales(51, 400).empty());
    EXPECT_EQ(d.PyramidScales(52, 400).size(), 1u);
    std::vector<uint8_t> pixels(51 * 400, 128);
    minicv::Mat img;
    img.data = pixels.data();
    img.rows = 51;
    img.cols = 400;
    img.channels = 1;
    EXPECT_TRUE(d.Pnet_Detect(img).empty());
}

TEST(MtcnnGeometry, GenerateBboxMapsCellsBackToTheImage) {
    MtcnnDetector d;
    ncnn::Mat score(3, 2, 1);
    ncnn::Mat location(3, 2, 4);
    const float values[2][3] = {{0.9f, 0.6f, 0.1f}, {0.2f, 0.3f, 0.61f}};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            score.channel(0).row(i)[j] = values[i][j];
            for (int k = 0; k < 4; ++k) location.channel(k).row(i)[j] = 0.01f * (k + 1) + i + j;
        }
    }
    const float scale = static_cast<float>(20.0 / 51);
    std::vector<DetInfo> boxes = d.GenerateBbox(score, location, scale, 0.6f);
    ASSERT_EQ(boxes.size(), 2u);  // 0.6 itself does not exceed the threshold

    EXPECT_FLOAT_EQ(boxes[0].score, 0.9f);
    ExpectCorners(boxes[0], 3, 3, 54, 54);
    EXPECT_FLOAT_EQ(boxes[0].area, 2601.f);

    // Cell (1, 2): columns (1 + 8) and (21 + 8), rows (1 + 4) and (21 + 4), times 2.55.
    ExpectCorners(boxes[1], 23, 13, 74, 64);
    EXPECT_FLOAT_EQ(boxes[1].area, 51.f * 51.f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(boxes[1].reg[k], 0.01f * (k + 1) + 3);

    // A regression map smaller than the score map proposes nothing instead of reading past it.
    ncnn::Mat small(2, 2, 4);
    EXPECT_TRUE(d.GenerateBbox(score, small, scale, 0.6f).empty());
}

TEST(MtcnnGeometry, RefineAppliesRegressionSquaresAndClamps) {
    MtcnnDetector d;
    DetInfo b = box(10, 20, 29, 49);  // 20 wide, 30 high
    b.reg[0] = 0.1f;
    b.reg[1] = -0.1f;
    b.reg[2] = 0.2f;
    b.reg[3] = 0.05f;  // corners 12, 17, 33, 50.5

    std::vector<DetInfo> plain{b};
    d.Refine(plain, 200, 200, false);
    ASSERT_EQ(plain.size(), 1u);
    ExpectCorners(plain[0], 12, 17, 33, 51);  // 50.5 rounds away from zero
    EXPECT_FLOAT_EQ(plain[0].area, 22.f * 35.f);
    EXPECT_FLOAT_EQ(plain[0].score, b.score);
    EXPECT_FLOAT_EQ(plain[0].reg[3], 0.05f);

    // Squared around the centre to the longer side 34.5: 5.75, 17, 39.25, 50.5.
    std::vector<DetInfo> squared{b};
    d.Refine(squared, 200, 200, true);
    ASSERT_EQ(squared.size(), 1u);
    ExpectCorners(squared[0], 6, 17, 39, 51);
    EXPECT_FLOAT_EQ(squared[0].area, 34.f * 35.f);

    // Pushed partly out: each corner is clamped on its own; pushed wholly out: dropped.
    DetInfo top_left = box(0, 0, 19, 19);
    top_left.reg[0] = top_left.reg[1] = -0.5f;
    DetInfo bottom_right = box(90, 80, 99, 99);
    bottom_right.reg[2] = bottom_right.reg[3] = 0.5f;
    DetInfo gone = box(0, 0, 9, 9);
    gone.reg[0] = gone.reg[2] = -5.f;
    std::vector<DetInfo> edge{top_left, gone, bottom_right};
    d.Refine(edge, 100, 100, false);
    ASSERT_EQ(edge.size(), 2u);
    ExpectCorners(edge[0], 0, 0, 19, 19);
    ExpectCorners(edge[1], 90, 80, 99, 99);
    EXPECT_FLOAT_EQ(edge[1].area, 200.f);
}

TEST(MtcnnGeometry, OverlapKinds) {
    MtcnnDetector d;
    const struct {
        DetInfo a, b;
        float uni, min;
    } rows[] = {
        {box(0, 0, 9, 9), box(5, 0, 14, 9), 50.f / 150.f, 50.f / 100.f},
        {box(0, 0, 9, 9), box(10, 0, 19, 9), 0.f, 0.f},           // touching columns
        {box(0, 0, 9, 9), box(9, 0, 18, 9), 10.f / 190.f, 0.1f},  // sharing column 9
        {box(0, 0, 9, 9), box(0, 20, 9, 29), 0.f, 0.f},
        {box(0, 0, 99, 99), box(10, 10, 19, 19), 100.f / 10000.f, 1.f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.b.x1 << "," << r.b.y1);
        EXPECT_FLOAT_EQ(d.calcIOU(r.a, r.b, "union"), r.uni);
        EXPECT_FLOAT_EQ(d.calcIOU(r.a, r.b, "min"), r.min);
        EXPECT_FLOAT_EQ(d.calcIOU(r.b, r.a, "min"), r.min);
        EXPECT_FLOAT_EQ(d.calcIOU(r.a, r.b, "other"), 0.f);
    }
}

std::vector<float> scores_of(const std::vector<DetInfo>& boxes) {
    std::vector<float> s;
    for (const DetInfo& b : boxes) s.push_back(b.score);
    return s;
}

TEST(MtcnnGeometry, NmsKeepsTheBestOfOverlappingBoxes) {
    MtcnnDetector d;

    // Sorted by falling score; an IoU of exactly the threshold is kept.
    std::vector<DetInfo> exact{box(0, 0, 9, 9, 0.5f), box(0, 0, 9, 19, 0.8f),
                               box(50, 50, 59, 59, 0.7f)};
    d.Nms(exact, 0.5f, "union");
    EXPECT_EQ(scores_of(exact), (std::vector<float>{0.8f, 0.7f, 0.5f}));
    d.Nms(exact, 0.49f, "union");
    EXPECT_EQ(scores_of(exact), (std::vector<float>{0.8f, 0.7f}));

    // A suppressed box suppresses nothing: the third survives although it overlaps the second.
    std::vector<DetInfo> chain{box(6, 0, 15, 9, 0.7f), box(0, 0, 9, 9, 0.9f),
                               box(3, 0, 12, 9, 0.8f)};
    d.Nms(chain, 0.5f, "union");
    EXPECT_EQ(scores_of(chain), (std::vector<float>{0.9f, 0.7f}));

    // "min": inside a better box, or more than 70 % of the smaller box covered, is removed
    // whatever the union overlap; 50 % covered is kept.
    std::vector<DetInfo> last{box(0, 0, 99, 99, 0.95f), box(10, 10, 19, 19, 0.9f),
                              box(40, 40, 49, 49, 0.8f), box(20, 92, 29, 101, 0.7f),
                              box(60, 95, 69, 104, 0.6f)};
    d.Nms(last, 0.7f, "min");
    EXPECT_EQ(scores_of(last), (std::vector<float>{0.95f, 0.6f}));

    std::vector<DetInfo> none;
    d.Nms(none, 0.5f, "union");
    EXPECT_TRUE(none.empty());
}

}  // namespace
