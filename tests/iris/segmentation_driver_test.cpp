// The segmentation driver's own rules: the iris search range and the iris region.
#include <gtest/gtest.h>

#include "segOsiris.h"

using qzIrisAlg::OsiCircle;

// Each row is two ranges a..b and c..d, with the expected low and high. When the ranges overlap,
// the result is the intersection, for example 10..60 with 20..55 gives 20..55. When they are
// disjoint, both ends become min(b, d): 15..18 gives 18..18 and 60..100 gives 55..55.
TEST(IrisRange, IntersectsOrFallsBackToTheNearerEnd) {
    struct Row {
        int a, b, c, d, low, high;
    };
    const Row rows[] = {
        {15, 100, 20, 55, 20, 55}, {15, 18, 20, 55, 18, 18}, {60, 100, 20, 55, 55, 55},
        {25, 40, 20, 55, 25, 40},  {10, 60, 20, 55, 20, 55},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.a << ".." << r.b << " with " << r.c << ".." << r.d);
        int low = -1, high = -1;
        qzIrisAlg::GetIrisRange(r.a, r.b, r.c, r.d, &low, &high);
        EXPECT_EQ(low, r.low);
        EXPECT_EQ(high, r.high);
    }
}

// The region spans the centre plus or minus f, with a side of 2f + 1, and is clipped to 640 x 480.
// For example, at centre 600,400 with f = 116, x = 484 and y = 284. The right edge 716 is clipped
// to width 640 - 484 = 156, and the height becomes 480 - 284 = 196.
TEST(IrisRegion, HalfSizeAndClipping) {
    struct Row {
        int cx, cy, r;
        cv::Rect expected;
    };
    const Row rows[] = {
        {320, 240, 60, cv::Rect(250, 170, 141, 141)},   // f = 70
        {320, 240, 61, cv::Rect(249, 169, 143, 143)},   // f = 71
        {320, 240, 155, cv::Rect(140, 60, 361, 361)},   // f = 180
        {320, 240, 156, cv::Rect(140, 60, 361, 361)},   // still 180, not 182
        {100, 240, 120, cv::Rect(0, 100, 241, 281)},    // clipped on the left
        {600, 400, 100, cv::Rect(484, 284, 156, 196)},  // clipped right and bottom
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "centre " << r.cx << "," << r.cy << " radius " << r.r);
        const OsiCircle iris(cv::Point(r.cx, r.cy), r.r);
        EXPECT_EQ(qzIrisAlg::IrisRegion(iris, 640, 480), r.expected);
    }
}
