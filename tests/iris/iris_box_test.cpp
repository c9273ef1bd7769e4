// The iris-box detector's geometry: anchors, decoding, squaring and mapping to the eye image.
#include <gtest/gtest.h>

#include <cmath>

#include "ssdDetector.h"

using qzIrisAlg::bbox;
using qzIrisAlg::DetInfo;
using qzIrisAlg::SSDDetector;

TEST(IrisBoxDetector, InitGivesTheNetworkInputAndAnchorGrid) {
    SSDDetector det;
    ASSERT_EQ(det.Init(640, 480), 0);
    EXPECT_EQ(det.input_width(), 256);
    EXPECT_EQ(det.input_height(), 192);
    const auto& a = det.anchor_list();
    ASSERT_EQ(a.size(), 2820u);
    EXPECT_NEAR(a.front().cx, 0.015625f, 1e-6);
    EXPECT_NEAR(a.front().cy, 0.020833f, 1e-6);
    EXPECT_NEAR(a.front().w, 0.03125f, 1e-6);
    EXPECT_NEAR(a.front().h, 0.041667f, 1e-6);
    EXPECT_NEAR(a.back().cx, 0.875f, 1e-6);
    EXPECT_NEAR(a.back().cy, 0.833333f, 1e-6);
    EXPECT_NEAR(a.back().w, 0.625f, 1e-6);
    EXPECT_NEAR(a.back().h, 0.833333f, 1e-6);
}

TEST(IrisBoxDetector, SquaredBoxMapsToEyeImagePixels) {
    std::vector<bbox> boxes(1);
    boxes[0].x1 = 100;
    boxes[0].y1 = 50;
    boxes[0].x2 = 140;
    boxes[0].y2 = 100;
    SSDDetector::ConvertToSquare(boxes);
    EXPECT_FLOAT_EQ(boxes[0].x1, 95);
    EXPECT_FLOAT_EQ(boxes[0].y1, 50);
    EXPECT_FLOAT_EQ(boxes[0].x2, 145);
    EXPECT_FLOAT_EQ(boxes[0].y2, 100);
    const DetInfo d = SSDDetector::MapToImage(boxes[0], 640, 480, 256, 192);
    EXPECT_EQ(d.x1, 237);
    EXPECT_EQ(d.x2, 362);
    EXPECT_EQ(d.y1, 125);
    EXPECT_EQ(d.y2, 250);
}

TEST(IrisBoxDetector, BoxesPastTheEdgeStayInsideTheImage) {
    bbox b{};
    b.x1 = -20;
    b.y1 = -3;
    b.x2 = 300;
    b.y2 = 250;
    const DetInfo d = SSDDetector::MapToImage(b, 640, 480, 256, 192);
    EXPECT_EQ(d.x1, 0);
    EXPECT_EQ(d.y1, 0);
    EXPECT_EQ(d.x2, 639);
    EXPECT_EQ(d.y2, 479);

    // A box that is not a number (a network output that is not one) maps to 0, not to an
    // undefined integer.
    const float nan = std::nanf("");
    const bbox undefined{nan, nan, nan, nan, 0.9f, {}};
    const DetInfo u = SSDDetector::MapToImage(undefined, 640, 480, 256, 192);
    EXPECT_EQ(u.x1, 0);
    EXPECT_EQ(u.y1, 0);
    EXPECT_EQ(u.x2, 0);
    EXPECT_EQ(u.y2, 0);
}

TEST(IrisBoxDetector, DecodingFollowsTheAnchorEncoding) {
    const qzIrisAlg::box anchor{0.5f, 0.5f, 0.25f, 0.5f};
    const float zero[4] = {0, 0, 0, 0};
    bbox b = SSDDetector::DecodeBox(anchor, zero, 0.9f, 256, 192);
    EXPECT_FLOAT_EQ(b.x1, 96);
    EXPECT_FLOAT_EQ(b.x2, 160);
    EXPECT_FLOAT_EQ(b.y1, 48);
    EXPECT_FLOAT_EQ(b.y2, 144);
    EXPECT_FLOAT_EQ(b.score, 0.9f);

    // Offsets move the centre by 0.1 anchor sizes per unit and scale the size by exp(0.2 v).
    const float moved[4] = {10, 0, 2.5f, 0};
    b = SSDDetector::DecodeBox(anchor, moved, 0.9f, 256, 192);
    const float width = 0.25f * std::exp(0.5f) * 256;
    EXPECT_NEAR((b.x1 + b.x2) / 2, (0.5f + 0.25f) * 256, 1e-3);
    EXPECT_NEAR(b.x2 - b.x1, width, 1e-3);

    // Limits: not below 0, not past the input size.
    const float huge[4] = {0, 0, 20, 20};
    b = SSDDetector::DecodeBox(anchor, huge, 0.9f, 256, 192);
    EXPECT_FLOAT_EQ(b.x1, 0);
    EXPECT_FLOAT_EQ(b.y1, 0);
    EXPECT_FLOAT_EQ(b.x2, 256);
    EXPECT_FLOAT_EQ(b.y2, 192);
}

TEST(IrisBoxDetector, NmsDropsBoxesOverlappingAtTheThreshold) {
    auto make = [](float x1, float score) {
        bbox b{};
        b.x1 = x1;
        b.y1 = 0;
        b.x2 = x1 + 9;
        b.y2 = 9;
        b.score = score;
        return b;
    };
    // 10 x 10 boxes: a shift of 2 overlaps 80 / 120 = 0.67, a shift of 6 overlaps 40 / 160.
    std::vector<bbox> boxes = {make(0, 0.9f), make(2, 0.8f), make(6, 0.7f), make(40, 0.6f)};
    SSDDetector::nms(boxes, 0.4f);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_FLOAT_EQ(boxes[0].x1, 0);
    EXPECT_FLOAT_EQ(boxes[1].x1, 6);
    EXPECT_FLOAT_EQ(boxes[2].x1, 40);
}
