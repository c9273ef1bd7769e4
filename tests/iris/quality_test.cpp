// Quality assessment: the factors' breakpoints, the score's rounding and both scores on drawn eyes.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "irisQuality.h"
#include "qualityFactors.h"
#include "ring_scene.h"

using namespace qzIrisAlg;

// PupilExposure is 1 up to 40 and then falls linearly to 0 at 100, e.g. 70 gives (100 - 70) / 60 =
// 0.5; IrisBrightness rises as k / 60 from 10, is 1 from 60 to 140 and falls as (200 - k) / 60,
// e.g. 170 gives 0.5, with 0 below 10 and from 200 on.
TEST(QualityFactors, PupilExposureAndIrisBrightness) {
    const std::pair<int, float> exposure[] = {{0, 1.f},         {39, 1.f},  {40, 1.f}, {70, 0.5f},
                                              {99, 1.f / 60.f}, {100, 0.f}, {255, 0.f}};
    for (auto [f, v] : exposure) EXPECT_FLOAT_EQ(quality::PupilExposure(f), v) << f;
    const std::pair<int, float> brightness[] = {
        {9, 0.f},   {10, 10.f / 60}, {59, 59.f / 60}, {60, 1.f},  {139, 1.f},
        {140, 1.f}, {170, 0.5f},     {199, 1.f / 60}, {200, 0.f}, {0, 0.f}};
    for (auto [k, v] : brightness) EXPECT_FLOAT_EQ(quality::IrisBrightness(k), v) << k;
}

// Only pixels under the mask count, and the test is strictly above 200, so a 200 inside and a 255
// outside both leave it false.
TEST(QualityFactors, BrightPixelAboveTwoHundred) {
    cv::Mat image(20, 20, CV_8UC1, cv::Scalar(30));
    cv::Mat mask = cv::Mat::zeros(20, 20, CV_8UC1);
    mask(cv::Rect(5, 5, 10, 10)).setTo(255);
    image.at<uint8_t>(7, 7) = 200;
    image.at<uint8_t>(0, 0) = 255;  // outside the mask
    EXPECT_FALSE(quality::HasBrightPixel(image, mask));
    image.at<uint8_t>(7, 8) = 201;
    EXPECT_TRUE(quality::HasBrightPixel(image, mask));
}

TEST(QualityFactors, Glints) {
    struct Row {
        int bright;
        float fast, full;
    };
    const Row rows[] = {{0, 1.f, 1.f}, {2, 0.9f, 0.8f}, {10, 0.5f, 0.1f}, {20, 0.f, 0.1f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bright);
        cv::Mat image(30, 30, CV_8UC1, cv::Scalar(100));
        cv::Mat ring = cv::Mat::zeros(30, 30, CV_8UC1);
        ring(cv::Rect(10, 10, 10, 10)).setTo(255);  // 100 ring pixels
        for (int i = 0; i < row.bright; ++i) image.at<uint8_t>(10 + i / 10, 10 + i % 10) = 230;
        image.at<uint8_t>(0, 0) = 255;  // outside the ring
        EXPECT_FLOAT_EQ(quality::Glints(image, ring, 5, 0.f), row.fast);
        EXPECT_FLOAT_EQ(quality::Glints(image, ring, 10, 0.1f), row.full);
    }
}

// Score scales p to 0 to 100 and rounds halves up: 0.995 gives 99.5 and so 100, 0.994 gives 99 and
// 0.104 gives 10, while values past either end clamp and NaN gives 0.
TEST(QualityFactors, ScoreRoundsHalfUpAndClamps) {
    const std::pair<float, int> rows[] = {{0.994f, 99}, {0.995f, 100}, {1.5f, 100},       {0.f, 0},
                                          {-0.3f, 0},   {0.104f, 10},  {std::nanf(""), 0}};
    for (auto [p, s] : rows) EXPECT_EQ(quality::Score(p), s) << p;
}

// Uniform 0 to 255 noise saturates the measure, while dividing by 64 leaves values 0 to 4 and a
// result strictly between 0 and 1.
TEST(QualityFactors, SharpnessOfFlatAndTexturedRing) {
    cv::Mat ring = cv::Mat::zeros(40, 40, CV_8UC1);
    ring(cv::Rect(5, 5, 30, 30)).setTo(255);
    EXPECT_EQ(quality::Sharpness(cv::Mat(40, 40, CV_8UC1, cv::Scalar(90)), ring), 0.f);
    cv::Mat noise(40, 40, CV_8UC1);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    EXPECT_EQ(quality::Sharpness(noise, ring), 1.f);  // clamped
    cv::Mat faint = noise / 64;  // mean |mixed derivative| of a few grey levels
    const float g = quality::Sharpness(faint, ring);
    EXPECT_GT(g, 0.f);
    EXPECT_LT(g, 1.f);
}

// With no 255 pixel, or with an empty Mat, the low end stays at 1000 and the high end at 0, so lo
// > hi.
TEST(QualityMaskExtents, ExtentsOfThe255Pixels) {
    cv::Mat mask = cv::Mat::zeros(30, 40, CV_8UC1);
    int lo = -1, hi = -1;
    GetLeftRightOfMask(mask, &lo, &hi);
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 0);
    GetTopBottomOfMask(cv::Mat(), &lo, &hi);
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 0);
    mask.at<uint8_t>(3, 30) = 255;
    mask.at<uint8_t>(20, 7) = 255;
    mask.at<uint8_t>(25, 39) = 254;  // only 255 counts
    GetLeftRightOfMask(mask, &lo, &hi);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 30);
    // Top and bottom come from rows 3 and 20 of the same two pixels, and the 254 at row 25 is
    // ignored.
    GetTopBottomOfMask(mask, &lo, &hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 20);
}

namespace {

// n pixels of 255 in raster order.
cv::Mat CountMask(int n, cv::Size size = cv::Size(200, 200)) {
    // Fills whole rows of the default width 200 first, e.g. n = 4500 gives 22 full rows and 100
    // pixels of row 22.
    cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
    for (int i = 0; i < n; ++i) m.at<uint8_t>(i / size.width, i % size.width) = 255;
    return m;
}

struct Region {
    float visible, size, border;
};

Region ValidRegion(const cv::Mat& refined, const cv::Mat& seg, const cv::Mat& contour,
                   cv::Rect region) {
    // Starting each field at -1 shows any output that judgeValidIrisRegion leaves unwritten.
    Region r{-1, -1, -1};
    judgeValidIrisRegion(refined, seg, contour, region, &r.visible, &r.size, &r.border);
    return r;
}

}  // namespace

// Against a segmentation of 10000 pixels, 4500 refined pixels already give 1 and 2250 give 0.5, so
// in these rows visibility reaches 1 at a 0.45 share; with all masks empty the share is 0 / 0 and
// comes back NaN.
TEST(QualityValidRegion, VisibleShare) {
    const cv::Rect region(100, 100, 200, 200);
    const std::pair<int, float> rows[] = {{4500, 1.f}, {4501, 1.f}, {2250, 0.5f}, {9000, 1.f}};
    for (auto [refined, visible] : rows) {
        SCOPED_TRACE(refined);
        EXPECT_FLOAT_EQ(
            ValidRegion(CountMask(refined), CountMask(10000), CountMask(10000), region).visible,
            visible);
    }
    EXPECT_TRUE(std::isnan(ValidRegion(CountMask(0), CountMask(0), CountMask(0), region).visible));
}

// Size depends on the refined count n in the 40000-pixel region: it is 0.5 up to 3000 and rises
// linearly to 1 at 6000, so 4500 gives 0.75.
TEST(QualityValidRegion, Size) {
    const cv::Rect region(100, 100, 200, 200);
    const std::pair<int, float> rows[] = {{6000, 1.f},   {6001, 1.f}, {2000, 0.5f},
                                          {4500, 0.75f}, {0, 0.5f},   {3000, 0.5f}};
    for (auto [n, size] : rows) {
        SCOPED_TRACE(n);
        EXPECT_FLOAT_EQ(ValidRegion(CountMask(n), CountMask(100), CountMask(100), region).size,
                        size);
    }
}

// Contour columns 20 to 619 and segmentation rows 20 to 459 stay inside the margins and score 1;
// reaching column 10 or 629 halves the score, column 0 zeroes it, and segmentation reaching row 5
// gives 0.25 and row 469 gives 0.5.
TEST(QualityValidRegion, Border) {
    // Masks in eye-image pixels: a region at the origin of the whole 640 by 480 image.
    struct Row {
        const char* name;
        cv::Rect contour, seg;  // filled rectangles, inclusive extents
        cv::Point offset;       // region.x, region.y
        float border;
    };
    const Row rows[] = {
        {"inside the margins", {20, 100, 600, 50}, {100, 20, 50, 440}, {0, 0}, 1.f},
        {"contour reaching column 10", {10, 100, 600, 50}, {100, 20, 50, 440}, {0, 0}, 0.5f},
        {"contour touching column 0", {0, 100, 600, 50}, {100, 20, 50, 440}, {0, 0}, 0.f},
        {"contour to column 629", {20, 100, 610, 50}, {100, 20, 50, 440}, {0, 0}, 0.5f},
        {"segmentation from row 5", {20, 100, 600, 50}, {100, 5, 50, 400}, {0, 0}, 0.25f},
        {"segmentation to row 469", {20, 100, 600, 50}, {100, 30, 50, 440}, {0, 0}, 0.5f},
        {"region offset moves the contour", {10, 100, 200, 50}, {100, 20, 50, 300}, {10, 0}, 1.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cv::Mat contour = cv::Mat::zeros(480, 640, CV_8UC1), seg = contour.clone();
        contour(row.contour).setTo(255);
        seg(row.seg).setTo(255);
        // The offset shifts mask coordinates, so in the last row contour columns 10 to 209 plus x
        // = 10 count as 20 to 219, inside the margins.
        const cv::Rect region(row.offset.x, row.offset.y, 640, 480);
        // The filled contour rectangle is passed as both the refined mask and the contour mask.
        EXPECT_FLOAT_EQ(ValidRegion(contour, seg, contour, region).border, row.border);
    }
}

TEST(QualityFull, DrawnEye) {
    const testing_iris::RingScene s;
    const cv::Rect region(140, 60, 361, 361);
    int q = -1;
    const cv::Mat refined = s.ringMask & ~s.reflection;
    EXPECT_EQ(irisQualityAccess(s.image, s.pupilMask, refined, s.ringMask, s.contourMask,
                                s.contourMask, s.iris, s.pupil, region, &q),
              0);
    EXPECT_GT(q, 10);
    EXPECT_LE(q, 100);

    float exposure = -1, sharpness = -1, reflection = -1;
    judgeClarity(s.image, s.pupilMask, refined, s.iris, s.pupil, &exposure, &sharpness);
    EXPECT_FLOAT_EQ(exposure, 1.f);  // pupil mean 20..., iris mean 110
    EXPECT_GT(sharpness, 0.f);
    judgeReflection(s.image, s.ringMask, &reflection);
    EXPECT_FLOAT_EQ(reflection, 1.f);  // the glint lies in the pupil

    // Without the glint the pupil test fails; mismatched masks score 0 as well.
    cv::Mat noGlint = s.image.clone();
    // Painting the whole pupil with 20 also erases the glint lying there.
    noGlint.setTo(20, s.pupilMask);
    q = -1;
    irisQualityAccess(noGlint, s.pupilMask, refined, s.ringMask, s.contourMask, s.contourMask,
                      s.iris, s.pupil, region, &q);
    EXPECT_EQ(q, 0);
    q = -1;
    // A refined mask of a different size still returns 0, and the score is set to 0.
    EXPECT_EQ(irisQualityAccess(s.image, s.pupilMask, refined(cv::Rect(0, 0, 100, 100)), s.ringMask,
                                s.contourMask, s.contourMask, s.iris, s.pupil, region, &q),
              0);
    EXPECT_EQ(q, 0);
    // A bright pupil (mean 100) makes the full score 0.
    cv::Mat bright = s.image.clone();
    // PupilExposure(100) is 0, and the single 250 pixel keeps a glint, so only exposure fails.
    bright.setTo(100, s.pupilMask);
    bright.at<uint8_t>(180, 180) = 250;
    q = -1;
    irisQualityAccess(bright, s.pupilMask, refined, s.ringMask, s.contourMask, s.contourMask,
                      s.iris, s.pupil, region, &q);
    EXPECT_EQ(q, 0);
}

namespace {

// The drawn eye placed into a 640 by 480 eye image at the given pupil centre.
cv::Mat EyeImage(const testing_iris::RingScene& s, cv::Point centre) {
    // Grey 180 fills whatever the pasted scene does not cover.
    cv::Mat eye(480, 640, CV_8UC1, cv::Scalar(180));
    const int half = s.image.cols / 2;
    // The scene is centred on centre and clipped to the 640 by 480 image, and the source rectangle
    // is shifted by the same amount; e.g. centre (320, 470) gives a destination starting at row
    // 290, of which only 190 rows fit.
    const cv::Rect dst(centre.x - half, centre.y - half, s.image.cols, s.image.rows);
    const cv::Rect clipped = dst & cv::Rect(0, 0, 640, 480);
    s.image(cv::Rect(clipped.x - dst.x, clipped.y - dst.y, clipped.width, clipped.height))
        .copyTo(eye(clipped));
    return eye;
}

// The quality box is a boxWidth square at the image origin.
int Fast(const cv::Mat& eye, cv::Point centre, int pupilRadius, int boxWidth) {
    int q = -1;
    fastAssess(eye, cv::Rect(0, 0, boxWidth, boxWidth), OsiCircle(centre, pupilRadius), &q);
    return q;
}

}  // namespace

TEST(QualityFast, DrawnEyeAndItsFailures) {
    struct Row {
        const char* name;
        int pupilGrey, irisGrey;
        bool glint;
        cv::Point centre;
        bool passes;
    };
    const Row rows[] = {
        {"good eye", 20, 110, true, {320, 240}, true},
        {"no glint", 20, 110, false, {320, 240}, false},
        {"pupil mean 100", 100, 110, true, {320, 240}, false},
        {"iris too dark", 20, 5, true, {320, 240}, false},
        {"pupil at the bottom edge", 20, 110, true, {320, 470}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_iris::RingScene s(361, 40, 110, row.irisGrey);
        s.image.setTo(row.pupilGrey, s.pupilMask);
        // The glint is a 250 disc of radius 3 at (185, 175) in scene coordinates.
        if (row.glint) cv::circle(s.image, {185, 175}, 3, cv::Scalar(250), -1);
        cv::Mat eye = EyeImage(s, row.centre);
        // In the dark-iris row every pixel except the pupil grey and the glint becomes 5,
        // background included.
        if (row.irisGrey < 10) eye.setTo(5, eye != row.pupilGrey & eye != 250);
        const int q = Fast(eye, row.centre, 40, 230);
        if (row.passes) {
            EXPECT_GT(q, 10);
            EXPECT_LE(q, 100);
        } else {
            EXPECT_EQ(q, 0);
        }
    }
    int q = -1;
    // An empty image and a pupil centre far outside the image each give 0.
    fastAssess(cv::Mat(), cv::Rect(), OsiCircle(cv::Point(1, 1), 1), &q);
    EXPECT_EQ(q, 0);
    fastAssess(cv::Mat(480, 640, CV_8UC1), cv::Rect(), OsiCircle(cv::Point(5000, 1), 1), &q);
    EXPECT_EQ(q, 0);
}
