// Rubber-sheet normalisation: contour interpolation across 2 pi and the sampling of the ring.
#include <gtest/gtest.h>

#include <cmath>

#include "irisNormalize.h"
#include "ring_scene.h"

using qzIrisAlg::Interpolate;
using qzIrisAlg::IrisNormalize;
using qzIrisAlg::NormalizeFromContour;

using testing_iris::CircleContour;
using testing_iris::Contour;

namespace {

// Gives one point at angle 0, which Interpolate returns for every angle, so each output column
// samples the same straight segment from the pupil point to the iris point.
Contour ConstantContour(cv::Point p) {
    Contour k;
    k.angles = {0.f};
    k.points = {p};
    return k;
}

// cv::RNG's uniform fill draws from [1, 256), so every pixel is 1 to 255, and the fixed seed gives
// each test the same image on every run.
cv::Mat RandomSource(int rows, int cols, uint64_t seed) {
    cv::Mat m(rows, cols, CV_8UC1);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 1, 256);  // no zero: 0 means "not sampled"
    return m;
}

// The output is 64 radial rows by 512 angular columns prefilled with fill, so a pixel the
// normaliser never writes keeps that value; NormalizeFromContour takes both angle lists before
// both point lists.
cv::Mat Normalize(const cv::Mat& src, const Contour& pupil, const Contour& iris, int fill = 0) {
    cv::Mat dst(64, 512, CV_8UC1, cv::Scalar(fill));
    NormalizeFromContour(src, dst, pupil.angles, iris.angles, pupil.points, iris.points);
    return dst;
}

}  // namespace

TEST(Interpolate, ClosedContour) {
    const std::vector<float> angles = {0.5f, 1.5f, 3.0f, 5.0f};
    const std::vector<cv::Point> points = {{100, 0}, {0, 100}, {-100, 0}, {0, -100}};
    // Contour angles give their points exactly.
    for (size_t i = 0; i < angles.size(); ++i)
        EXPECT_EQ(Interpolate(points, angles, angles[i]), points[i]);
    // Between two points.
    EXPECT_EQ(Interpolate(points, angles, 1.0f), cv::Point(50, 50));
    // Below the first angle and above the last: between the last and the first, across 2 pi.
    const double gap = 0.5 + 2 * M_PI - 5.0;
    // 0.1 and 0.0 lie below the first angle 0.5, and 5.5 and 6.28 lie above the last angle 5.0, so
    // all four interpolate from (0, -100) at 5.0 towards (100, 0) at 0.5 + 2 pi, across a gap of
    // about 1.783 radians.
    for (float theta : {0.1f, 0.0f, 5.5f, 6.28f}) {
        SCOPED_TRACE(theta);
        // t is the fraction of that gap covered, with angles below 0.5 measured from 5.0 - 2 pi:
        // 5.5 gives t = 0.5 / 1.783 = 0.28 and p near (28, -72), and 0.1 gives t = 1.383 / 1.783 =
        // 0.78 and p near (78, -22).
        double t = theta < 0.5f ? (theta - (5.0 - 2 * M_PI)) / gap : (theta - 5.0) / gap;
        const cv::Point p = Interpolate(points, angles, theta);
        // A tolerance of one pixel absorbs the rounding to integer coordinates.
        EXPECT_NEAR(p.x, 100 * t, 1);
        EXPECT_NEAR(p.y, -100 * (1 - t), 1);
    }
    // Halves round away from zero.
    EXPECT_EQ(Interpolate({{0, 0}, {1, -1}}, {0.f, 2.f}, 1.f), cv::Point(1, -1));
    // Unusable contours.
    EXPECT_EQ(Interpolate({}, {}, 1.f), cv::Point(0, 0));
    // Point and angle lists of different lengths yield (0, 0) rather than the lone point.
    EXPECT_EQ(Interpolate({{5, 5}}, {0.f, 1.f}, 0.5f), cv::Point(0, 0));
    // A NaN angle also yields (0, 0), even with a usable one-point contour.
    EXPECT_EQ(Interpolate({{5, 5}}, {0.f}, std::nanf("")), cv::Point(0, 0));
}

// Row j is sampled at (1 - j/64) times the pupil point plus j/64 times the iris point, so with
// radii 10 and 74 the step is 64 / 64 = 1 pixel and row j reads exactly radius 10 + j.
TEST(Normalize, WorkedCircleCase) {
    const cv::Point c(100, 80);
    const cv::Mat src = RandomSource(200, 220, 1);
    const cv::Mat dst = Normalize(src, CircleContour(c, 10), CircleContour(c, 74));
    // Column 0 is angle 0 along +x, so row j reads (c.x + 10 + j, c.y); column 128 is a quarter of
    // 512, and image rows grow downward, so going up subtracts from y.
    for (int j = 0; j < 64; ++j)
        ASSERT_EQ(dst.at<uint8_t>(j, 0), src.at<uint8_t>(c.y, c.x + 10 + j)) << j;
    // A quarter turn on: straight up from the centre.
    for (int j = 0; j < 64; ++j)
        ASSERT_EQ(dst.at<uint8_t>(j, 128), src.at<uint8_t>(c.y - 10 - j, c.x)) << j;
}

// When both contours coincide the mixing weights no longer matter, so every row of column i
// repeats the contour's point i.
TEST(Normalize, SameContoursRepeatOnePixel) {
    const cv::Mat src = RandomSource(200, 200, 2);
    const Contour k = CircleContour({100, 100}, 50);
    const cv::Mat dst = Normalize(src, k, k);
    for (int i = 0; i < 512; ++i) {
        // Indexing k.points by column relies on CircleContour giving one point per output column,
        // 512 here.
        ASSERT_EQ(dst.at<uint8_t>(0, i), src.at<uint8_t>(k.points[i].y, k.points[i].x));
        for (int j = 1; j < 64; ++j) ASSERT_EQ(dst.at<uint8_t>(j, i), dst.at<uint8_t>(0, i));
    }
}

// Fill 77 tells a written zero from an untouched pixel, so these rows show that samples outside
// the image are written as 0.
TEST(Normalize, SamplesOutsideTheImageReadZero) {
    const cv::Mat src = RandomSource(50, 60, 3);
    struct Row {
        const char* name;
        cv::Point pupil, iris;
        int firstInside;  // first row that reads the source, 64 for none
        cv::Point firstSample;
    };
    // Pupil (-1, 7) and iris (0, 7) put row 0 at x = -1, outside, while row 1 sits at -63/64,
    // which truncates toward zero to column 0, as do all later rows; x = 60 or y = 50 equal the
    // image width or height and are outside for every row.
    const Row rows[] = {
        {"far column edge", {60, 5}, {60, 5}, 64, {}},
        {"far row edge", {5, 50}, {5, 50}, 64, {}},
        {"-0.5 truncates to column 0", {-1, 7}, {0, 7}, 1, {0, 7}},
        {"-0.5 truncates to row 0", {9, -1}, {9, 0}, 1, {9, 0}},
        {"inside", {3, 4}, {3, 4}, 0, {3, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const cv::Mat dst =
            Normalize(src, ConstantContour(row.pupil), ConstantContour(row.iris), 77);
        for (int j = 0; j < 64; ++j) {
            const int expected = j < row.firstInside ? 0 : src.at<uint8_t>(row.firstSample);
            // Column 17 is arbitrary, since a constant contour makes every column identical.
            ASSERT_EQ(dst.at<uint8_t>(j, 17), expected) << j;
        }
    }
}

TEST(Normalize, IrisContourStartingAboveZero) {
    // Iris points at 1, 2, ... radians only: column 0 lies between the last and the first.
    const cv::Point c(100, 100);
    Contour iris;
    // Iris angles run 1 to 6, so angle 0 falls in the wrap gap from 6 to 1 + 2 pi, about 0.283 of
    // its 1.283 radians past the angle-6 point (176, 122) towards the angle-1 point (143, 32).
    for (float a = 1.f; a < 6.2f; a += 1.f) {
        iris.angles.push_back(a);
        // Rows grow downward, so subtracting the sine puts positive angles above the centre.
        iris.points.emplace_back(static_cast<int>(c.x + 80 * std::cos(a)),
                                 static_cast<int>(c.y - 80 * std::sin(a)));
    }
    const cv::Mat src = RandomSource(200, 200, 4);
    const Contour pupil = CircleContour(c, 20);
    const cv::Mat dst = Normalize(src, pupil, iris);
    // The final check assumes column 0 of the output uses this interpolated iris point.
    const cv::Point q = Interpolate(iris.points, iris.angles, 0.f);
    const cv::Point& a = iris.points.back();
    const cv::Point& b = iris.points.front();
    // q.x must fall between the two neighbouring points' x values, showing that the interpolation
    // crossed the wrap rather than stopping at one end.
    EXPECT_GT(q.x, std::min(a.x, b.x));
    EXPECT_LT(q.x, std::max(a.x, b.x) + 1);
    // Row 32 has weight 32/64 = 0.5, so the sample is the midpoint of the pupil's column-0 point
    // and q, truncated by the int cast.
    const int x = static_cast<int>((1 - 32 / 64.f) * pupil.points[0].x + 32 / 64.f * q.x);
    const int y = static_cast<int>((1 - 32 / 64.f) * pupil.points[0].y + 32 / 64.f * q.y);
    EXPECT_EQ(dst.at<uint8_t>(32, 0), src.at<uint8_t>(y, x));
}

// Passing src as both image and mask must give equal outputs, and normImage, prefilled with 9, can
// only match the reference prefilled with 200 if every output pixel is written; an empty pupil
// contour, by contrast, sets the whole output to 0.
TEST(Normalize, ImageAndMaskInRegisterAndBadOutputsLeftAlone) {
    const cv::Mat src = RandomSource(200, 200, 5);
    const Contour pupil = CircleContour({100, 100}, 20), iris = CircleContour({100, 100}, 90);
    cv::Mat normImage(64, 512, CV_8UC1, cv::Scalar(9)), normMask(64, 512, CV_8UC1, cv::Scalar(9));
    IrisNormalize(src, src, pupil.angles, pupil.points, iris.angles, iris.points, normImage,
                  normMask);
    EXPECT_EQ(cv::norm(normImage, normMask, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(normImage, Normalize(src, pupil, iris, 200), cv::NORM_INF), 0);

    // A 511-column output is not 64 by 512, and it is left holding 9 everywhere.
    cv::Mat wrong(64, 511, CV_8UC1, cv::Scalar(9));
    NormalizeFromContour(src, wrong, pupil.angles, iris.angles, pupil.points, iris.points);
    EXPECT_EQ(cv::countNonZero(wrong != 9), 0);
    // No contour: nothing sampled.
    EXPECT_EQ(cv::countNonZero(Normalize(src, Contour{}, iris, 9)), 0);
}
