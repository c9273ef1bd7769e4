// Polar sampling, smoothing, radial gradient, Viterbi path and contour drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "anisotropicSmoothing.h"
#include "drawContour.h"
#include "irisContour.h"
#include "polarContour.h"
#include "verticalGradients.h"
#include "viterbi.h"

using qzIrisAlg::OsiCircle;

namespace {
// A float pi, so the expected angles are float values, compared below with exact equality.
constexpr float kPi = 3.1415927f;
}

TEST(PolarContour, PupilCircleHas512EvenAngles) {
    std::vector<float> angles{1.0f};
    std::vector<cv::Point> contour;
    qzIrisAlg::GetAccurateContourByCircle(OsiCircle({50, 60}, 20), 0.703125f, angles, contour);
    ASSERT_EQ(angles.size(), 512u);
    ASSERT_EQ(contour.size(), 512u);
    EXPECT_EQ(angles.front(), 0.0f);
    EXPECT_EQ(angles.back(), (359.296875f * kPi) / 180.0f);
    // Angle 0 gives x = 50 + 20 = 70 on the centre row; index 128 is 128 x 0.703125 = 90 degrees.
    EXPECT_EQ(contour[0], cv::Point(70, 60));
    EXPECT_EQ(contour[128], cv::Point(50, 40));  // 90 degrees is straight up

    // A step without progress gives one sample instead of looping forever.
    qzIrisAlg::GetAccurateContourByCircle(OsiCircle({50, 60}, 20), 0.0f, angles, contour);
    EXPECT_EQ(angles.size(), 1u);
}

// Coordinates truncate rather than round or floor: 99.9 gives 99 rather than 100, and -0.7 gives 0
// rather than -1.
TEST(PolarContour, PointsTruncateTowardZero) {
    const float toward999 = std::acos(0.999f);  // 100 cos = 99.9...
    EXPECT_EQ(qzIrisAlg::ConvertPolarToCartesian({0, 0}, 100, toward999).x, 99);
    EXPECT_EQ(qzIrisAlg::ConvertPolarToCartesian({0, 0}, 1, std::acos(-0.7f)).x, 0);
    // y = cy - r sin: -0.7 above a centre at row 0 truncates to 0, not -1.
    EXPECT_EQ(qzIrisAlg::ConvertPolarToCartesian({0, 0}, 1, std::asin(0.7f)).y, 0);
    EXPECT_EQ(qzIrisAlg::ConvertPolarToCartesian({10, 10}, 5, kPi).x, 5);
}

// Bounds are inclusive: for width 640 and height 480, x is held to 0..640 and y to 0..480, so
// (640, 480) stays and (641, 500) becomes it.
TEST(PolarContour, ClampKeepsTheBoundsThemselves) {
    std::vector<cv::Point> c = {{640, 480}, {641, 500}, {-3, -1}, {5, 7}};
    qzIrisAlg::ClampContour(c, 640, 480);
    EXPECT_EQ(c, (std::vector<cv::Point>{{640, 480}, {640, 480}, {0, 0}, {5, 7}}));
    std::vector<cv::Point> empty;
    qzIrisAlg::ClampContour(empty, 10, 10);
    EXPECT_TRUE(empty.empty());
}

// Pixel values 1 + x + 3y run from 1 to 87, so a zero in the ring can only come from outside the
// image.
TEST(PolarContour, UnwrapReadsNearestPixelAndZeroOutside) {
    cv::Mat image(20, 30, CV_8U);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) image.at<unsigned char>(y, x) = 1 + x + 3 * y;
    }
    const std::vector<float> angles = {0.0f, kPi / 2, kPi};
    // Radii 2..6 give five rows, counting both ends, and there is one column per angle. Row k is
    // radius 2 + k, so row 4 at angle pi reads (25 - 6, 10) = (19, 10).
    const cv::Mat ring = qzIrisAlg::UnwrapRing(image, {25, 10}, 2, 6, angles);
    ASSERT_EQ(ring.rows, 5);
    ASSERT_EQ(ring.cols, 3);
    EXPECT_EQ(ring.at<unsigned char>(0, 0), image.at<unsigned char>(10, 27));
    EXPECT_EQ(ring.at<unsigned char>(4, 0), 0);  // (31, 10) is right of the image
    EXPECT_EQ(ring.at<unsigned char>(3, 1), image.at<unsigned char>(5, 25));
    EXPECT_EQ(ring.at<unsigned char>(4, 2), image.at<unsigned char>(10, 19));
}

// For radius 100 the step is about 229.18 / 100 = 2.29 degrees, giving 78 angles that start at 2 x
// 2.29 = 4.58 degrees. The gap is three steps in the upper half and one step in the two lower
// bands checked below.
TEST(IrisContour, AngleScheduleCounts) {
    struct Row {
        int radius;
        size_t count;
    };
    for (const Row& row : {Row{100, 78}, Row{60, 47}, Row{80, 62}, Row{120, 93}, Row{150, 116}}) {
        SCOPED_TRACE(testing::Message() << "iris radius " << row.radius);
        const float step = static_cast<float>(2 * 114.5915558373641 / row.radius);
        const std::vector<float> angles = qzIrisAlg::IrisAngleSchedule(step);
        EXPECT_EQ(angles.size(), row.count);
        EXPECT_EQ(angles.front(), (2.0f * step * kPi) / 180.0f);
        for (size_t i = 1; i < angles.size(); ++i) EXPECT_GT(angles[i], angles[i - 1]);
        // Dense in 180..225 and 315..360 degrees, sparse elsewhere.
        for (size_t i = 1; i + 1 < angles.size(); ++i) {
            const float deg = angles[i] * 180.0f / kPi;
            const float gap = (angles[i] - angles[i - 1]) * 180.0f / kPi;
            // The windows stop short of the band edges, so an angle where the spacing changes is
            // not checked against either gap.
            if (deg > 10 && deg < 175) {
                EXPECT_NEAR(gap, 3 * step, 1e-3);
            }
            if ((deg > 185 && deg < 222) || (deg > 320 && deg < 357)) {
                EXPECT_NEAR(gap, step, 1e-3);
            }
        }
    }
    EXPECT_EQ(qzIrisAlg::IrisAngleSchedule(0.0f).size(), 1u);
}

// Every size here has a side of at most 2 pixels, and each comes out all zero even from a uniform
// 140.
TEST(AnisotropicSmoothing, ThinImagesBecomeZero) {
    const cv::Size sizes[] = {{1, 1}, {5, 2}, {2, 5}, {7, 1}, {1, 7}, {2, 2}};
    for (const cv::Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s);
        cv::Mat image(s, CV_8U, cv::Scalar(140));
        qzIrisAlg::ProcessAnisotropicSmoothing(image, 80, 1.0f);
        EXPECT_EQ(cv::countNonZero(image), 0);
    }
}

TEST(AnisotropicSmoothing, FlattensNoiseAndKeepsTheStep) {
    cv::Mat image(24, 40, CV_8U);
    std::mt19937 rng(7);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            image.at<unsigned char>(y, x) = (y < 12 ? 60 : 200) + static_cast<int>(rng() % 11) - 5;
        }
    }
    cv::Mat smoothed = image.clone();
    qzIrisAlg::ProcessAnisotropicSmoothing(smoothed, 80, 1.0f);
    cv::Mat mean, dev;
    // Rows 14..21 and columns 2..37 stay clear of the borders and of the step at row 12.
    cv::meanStdDev(smoothed(cv::Rect(2, 14, 36, 8)), mean, dev);
    EXPECT_LT(dev.at<double>(0), 1.5);
    // The step was 140 before smoothing and must still exceed 100 between rows 9 and 14.
    EXPECT_GT(cv::mean(smoothed.row(14))[0] - cv::mean(smoothed.row(9))[0], 100.0);
    // Border rows and columns repeat their inner neighbours.
    EXPECT_EQ(cv::countNonZero(smoothed.row(0) != smoothed.row(1)), 0);
    EXPECT_EQ(cv::countNonZero(smoothed.col(39) != smoothed.col(38)), 0);
}

// Columns that are constant down the image have no vertical change, so the output is 8-bit and all
// zero.
TEST(VerticalGradients, StretchesThePositiveRise) {
    cv::Mat flatRows(6, 9, CV_8U);
    for (int x = 0; x < 9; ++x) flatRows.col(x).setTo(20 * x);
    cv::Mat out;
    qzIrisAlg::ComputeVerticalGradients(flatRows, out);
    EXPECT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(out), 0);

    cv::Mat step(8, 5, CV_8U, cv::Scalar(200));
    // The rows now hold 10, 10, 200, 200, 50, 50, 50, 50: one rise of 190 and one fall of 150.
    step.rowRange(4, 8).setTo(50);  // falling: clipped to 0
    step.rowRange(0, 2).setTo(10);  // rising between rows 1 and 2
    // Input and output are the same Mat here, so the result must also be right when written in
    // place.
    qzIrisAlg::ComputeVerticalGradients(step, step);
    EXPECT_EQ(step.at<unsigned char>(1, 2), 255);
    EXPECT_EQ(step.at<unsigned char>(4, 2), 0);
    EXPECT_EQ(step.at<unsigned char>(6, 2), 0);
}

// With every cost equal, ties go to row 0; a one-row matrix can only give zeros, and an empty cost
// clears the earlier path.
TEST(RunViterbi, UniformCostGivesRowZero) {
    std::vector<int> path;
    qzIrisAlg::RunViterbi(cv::Mat(7, 12, CV_8U, cv::Scalar(9)), path);
    EXPECT_EQ(path, std::vector<int>(12, 0));
    qzIrisAlg::RunViterbi(cv::Mat(1, 5, CV_8U, cv::Scalar(3)), path);
    EXPECT_EQ(path, std::vector<int>(5, 0));
    qzIrisAlg::RunViterbi(cv::Mat(), path);
    EXPECT_TRUE(path.empty());
}

TEST(RunViterbi, FollowsTheRidgeAndClosesTheLoop) {
    // A ridge from row 1 down to row 8 over 20 columns: the free best path would end
    // seven rows away from its start; the backtracking pulls the start back.
    cv::Mat cost = cv::Mat::zeros(10, 20, CV_8U);
    // Integer division puts column 0 at row 1 and column 19 at row 1 + 133 / 19 = 8, and the ridge
    // never moves more than one row per column.
    for (int i = 0; i < 20; ++i) cost.at<unsigned char>(1 + (i * 7) / 19, i) = 200;
    std::vector<int> path;
    qzIrisAlg::RunViterbi(cost, path);
    ASSERT_EQ(path.size(), 20u);
    EXPECT_EQ(path.back(), 8);
    EXPECT_LE(std::abs(path.front() - path.back()), 1);
    for (size_t i = 1; i < path.size(); ++i) EXPECT_LE(std::abs(path[i] - path[i - 1]), 1);

    // A flat ridge is followed exactly; ties in the last column go to the lowest row.
    cv::Mat flat = cv::Mat::zeros(6, 15, CV_8U);
    flat.row(3).setTo(50);
    qzIrisAlg::RunViterbi(flat, path);
    EXPECT_EQ(path, std::vector<int>(15, 3));
}

// The rectangle spans x 5..20 and y 5..12, but column 20 is off the 20-wide mask, which leaves 15
// x 8 = 120 pixels.
TEST(DrawContour, FillsAndClipsAtTheEdge) {
    cv::Mat mask = cv::Mat::zeros(20, 20, CV_8U);
    qzIrisAlg::DrawContour(mask, {{5, 5}, {20, 5}, {20, 12}, {5, 12}}, cv::Scalar(255), -1);
    EXPECT_EQ(cv::countNonZero(mask), 15 * 8);
    mask.setTo(0);
    // Thickness 0 marks only the points: (3, 3), and (25, -2) pulled in to (19, 0), with no line
    // drawn between them.
    qzIrisAlg::DrawContour(mask, {{3, 3}, {25, -2}}, cv::Scalar(255), 0);
    EXPECT_EQ(mask.at<unsigned char>(3, 3), 255);
    EXPECT_EQ(mask.at<unsigned char>(0, 19), 255);
    EXPECT_EQ(cv::countNonZero(mask), 2);
    mask.setTo(0);
    qzIrisAlg::DrawContour(mask, {{10, 10}}, cv::Scalar(7), 3);
    EXPECT_EQ(cv::countNonZero(mask), 13);  // two dilations by the 3 x 3 cross
    // An empty contour must return without drawing anything or failing.
    qzIrisAlg::DrawContour(mask, {}, cv::Scalar(255), -1);
}

// The circle at (500, 500) lies far outside the 50 x 40 image, so both radii become int(sqrt(40 x
// 50)) = int(44.72) = 44. The contour is then that radius around (25, 20) at each angle.
TEST(IrisContour, BandOutsideTheImageGivesOneRowAtRmin) {
    const cv::Mat image(40, 50, CV_8U, cv::Scalar(100));
    int rmin = -1, rmax = -1;
    std::vector<float> angles;
    std::vector<cv::Point> contour;
    qzIrisAlg::GetIrisCoarseContour4(image, OsiCircle({500, 500}, 40), 10.0f, {25, 20}, rmin, rmax,
                                     angles, contour);
    const int expected = static_cast<int>(std::sqrt(40.0 * 50.0));
    EXPECT_EQ(rmin, expected);
    EXPECT_EQ(rmax, expected);
    ASSERT_EQ(contour.size(), angles.size());
    for (size_t i = 0; i < contour.size(); ++i) {
        EXPECT_EQ(contour[i], qzIrisAlg::ConvertPolarToCartesian({25, 20}, expected, angles[i]));
    }
}
