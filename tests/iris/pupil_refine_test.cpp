// Windows and results of the full-resolution pupil refinement.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "circleScore.h"
#include "refinePupilCircle.h"

using qzIrisAlg::OsiCircle;
using qzIrisAlg::PupilRefineWindow;
using qzIrisAlg::RefinePupilCircle;

// For r = 30 the window is radii 25 to 34 with e 4 and margin 9, and the coarse pass over 25 to 33
// visits every second radius; the rows also show rmin raised to 20 for small radii and rmax held
// at 80 for large ones, which leaves empty ranges for 18 and 100.
TEST(RefinePupilCircle, WorkedWindowsAndCoarseRadii) {
    struct Row {
        int r;
        PupilRefineWindow w;
        std::vector<int> coarse;
    };
    const Row rows[] = {
        {20, {20, 23, 3, 6}, {20, 22}},
        {30, {25, 34, 4, 9}, {25, 27, 29, 31, 33}},
        {50, {42, 57, 7, 15}, {42, 44, 46, 48, 50, 52, 54, 56}},
        {60, {51, 69, 9, 18}, {51, 53, 55, 57, 59, 61, 63, 65, 67}},
        {94, {79, 80, 14, 28}, {79}},
        {19, {20, 21, 2, 5}, {20}},
        {18, {20, 20, 2, 5}, {}},
        {100, {85, 80, 15, 30}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "coarse radius " << row.r);
        const PupilRefineWindow w = qzIrisAlg::PupilRefineWindowFor(row.r);
        EXPECT_EQ(w.rmin, row.w.rmin);
        EXPECT_EQ(w.rmax, row.w.rmax);
        EXPECT_EQ(w.e, row.w.e);
        EXPECT_EQ(w.margin, row.w.margin);
        // With nothing scoring, the coarse pass is all that runs besides rmin + 1.
        std::vector<int> scored;
        // SearchRadii takes an inclusive range, here rmin to rmax - 1; a scorer returning 0 for
        // every radius never improves, so the test sees only the coarse radii plus one extra probe
        // at rmin + 1.
        qzIrisAlg::SearchRadii({w.rmin, w.rmax - 1}, cv::Point(0, 0), [&](int rho) {
            scored.push_back(rho);
            return qzIrisAlg::RadiusBest{0.0, cv::Point(0, 0)};
        });
        std::vector<int> expected = row.coarse;
        // The rmin + 1 probe is expected only when the coarse pass ran and rmin + 1 is in range;
        // for r = 94 the range is just 79, so the probe is skipped.
        if (!expected.empty() && w.rmin + 1 <= w.rmax - 1) expected.push_back(w.rmin + 1);
        EXPECT_EQ(scored, expected);
    }
}

namespace {

// A filled, anti-aliased disc of grey 30 on grey 120 gives a known circle with a dark-to-light
// edge.
cv::Mat DiscImage(cv::Point centre, int radius) {
    cv::Mat image(300, 320, CV_8U, cv::Scalar(120));
    cv::circle(image, centre, radius, cv::Scalar(30), -1, cv::LINE_AA);
    return image;
}

}  // namespace

// Each coarse circle is off by a few pixels in centre and radius, and refinement must reach within
// 1.5 pixels of the true centre and 1 of the true radius.
TEST(RefinePupilCircle, FindsTheDiscFromAnOffCoarseCircle) {
    struct Row {
        cv::Point truth;
        int radius;
        OsiCircle coarse;
    };
    const Row rows[] = {
        {{160, 150}, 40, OsiCircle({156, 154}, 37)},
        {{150, 140}, 25, OsiCircle({152, 138}, 27)},
        {{170, 160}, 60, OsiCircle({163, 165}, 55)},
        // Close to the left edge: the window reaches past the image.
        {{28, 150}, 24, OsiCircle({30, 152}, 23)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "true circle " << row.truth << " r " << row.radius);
        OsiCircle c = row.coarse;
        RefinePupilCircle(DiscImage(row.truth, row.radius), c);
        EXPECT_LE(cv::norm(c.getCenter() - row.truth), 1.5);
        EXPECT_NEAR(c.getRadius(), row.radius, 1);
    }
}

// With no edge to score, the centre stays put but the radius still changes; 18 and 100 become 20
// and 85, the rmin of their windows in the rows above.
TEST(RefinePupilCircle, NoGradientOrNoWindowKeepsTheCentre) {
    const cv::Mat flat(200, 200, CV_8U, cv::Scalar(90));
    OsiCircle c({100, 90}, 40);
    RefinePupilCircle(flat, c);
    EXPECT_EQ(c.getCenter(), cv::Point(100, 90));
    EXPECT_EQ(c.getRadius(), 34);

    const cv::Mat disc = DiscImage({160, 150}, 18);
    OsiCircle small({160, 150}, 18);
    RefinePupilCircle(disc, small);
    EXPECT_EQ(small.getCenter(), cv::Point(160, 150));
    EXPECT_EQ(small.getRadius(), 20);

    OsiCircle large({160, 150}, 100);
    RefinePupilCircle(DiscImage({160, 150}, 100), large);
    EXPECT_EQ(large.getCenter(), cv::Point(160, 150));
    EXPECT_EQ(large.getRadius(), 85);
}

TEST(RefinePupilCircle, WindowPastTheLeftEdgeIsScoredOnTheReflection) {
    // Centre 2 pixels from the edge, E = 4: candidates left of the image are scored on the
    // reflected extension and the result may lie outside the image.
    const cv::Mat image = DiscImage({2, 150}, 30);
    OsiCircle c({2, 150}, 30);
    RefinePupilCircle(image, c);
    // The bounds admit a centre up to two pixels left of the image.
    EXPECT_GE(c.getCenter().x, -2);
    EXPECT_LE(c.getCenter().x, 6);
    EXPECT_GE(c.getRadius(), 25);
    EXPECT_LE(c.getRadius(), 33);
}
