// Iris mask refinement and the morphological reconstruction behind it.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "reconstructMarker.h"
#include "refineIrisMask.h"
#include "ring_scene.h"

using namespace qzIrisAlg;

namespace {

int Pixels(const cv::Mat& m) { return cv::countNonZero(m); }

// A ring around (100, 100) of radii 30 and 90 on a slightly noisy grey of 100: no outliers.
struct Scene {
    cv::Mat image, ring, reflection;
    OsiCircle pupil{cv::Point(100, 100), 30}, iris{cv::Point(100, 100), 90};
    Scene() {
        image.create(200, 200, CV_8UC1);
        cv::RNG(1).fill(image, cv::RNG::UNIFORM, 95, 106);
        ring = cv::Mat::zeros(200, 200, CV_8UC1);
        cv::circle(ring, pupil.getCenter(), iris.getRadius(), cv::Scalar(255), -1);
        cv::circle(ring, pupil.getCenter(), pupil.getRadius(), cv::Scalar(0), -1);
        reflection = cv::Mat::zeros(200, 200, CV_8UC1);
    }
    int Refine(cv::Mat& out) const {
        return RefineIrisMask1(image, ring, cv::Mat(), reflection, pupil, iris, out);
    }
};

}  // namespace

TEST(RefineIrisMask, RingSizeLimit) {
    for (int n : {2999, 3000}) {
        SCOPED_TRACE(n);
        Scene s;
        s.ring.setTo(0);
        for (int i = 0; i < n; ++i) s.ring.at<uint8_t>(i / 200, i % 200) = 255;
        cv::Mat out(5, 5, CV_8UC1, cv::Scalar(7));
        const int rc = s.Refine(out);
        if (n < 3000) {
            EXPECT_EQ(rc, -7);
            EXPECT_EQ(out.size(), cv::Size(5, 5));
            EXPECT_EQ(out.at<uint8_t>(0, 0), 7);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out.size(), s.ring.size());
        }
    }
}

TEST(RefineIrisMask, ErosionSize) {
    const std::pair<int, int> rows[] = {{17, 3}, {18, 3}, {24, 4}, {60, 10}, {0, 3}, {-5, 3}};
    for (auto [width, k] : rows) EXPECT_EQ(RefineErosionSize(40 + width, 40), k) << width;
}

TEST(RefineIrisMask, StatisticsLeaveOutRowsAboveHalfPupilRadius) {
    cv::Mat ring(200, 200, CV_8UC1, cv::Scalar(255));
    const cv::Mat stats = RefineStatisticsMask(ring, OsiCircle(cv::Point(100, 100), 30),
                                               OsiCircle(cv::Point(100, 100), 60));
    EXPECT_EQ(Pixels(stats.rowRange(0, 86)), 0);
    // Row 86 on survives whole: OpenCV's default border value does not erode at the image edge.
    EXPECT_EQ(Pixels(stats.row(86)), 200);
}

TEST(RefineIrisMask, NoOutliersKeepsRingLessReflections) {
    Scene s;
    cv::circle(s.reflection, {100, 150}, 3, cv::Scalar(255), -1);  // in the ring
    cv::circle(s.reflection, {100, 100}, 3, cv::Scalar(255), -1);  // in the pupil
    cv::Mat out;
    ASSERT_EQ(s.Refine(out), 0);
    EXPECT_EQ(cv::norm(out, s.ring & ~s.reflection, cv::NORM_INF), 0);
}

TEST(RefineIrisMask, RemovesOutliersConnectedToTheBoundaryOnly) {
    Scene s;
    // An eyelid from the outer boundary inwards and a bright spot in the middle of the ring, both
    // above the statistics line.
    s.image(cv::Rect(60, 0, 80, 26)).setTo(10);
    s.image(cv::Rect(97, 37, 7, 7)).setTo(250);
    cv::Mat out;
    ASSERT_EQ(s.Refine(out), 0);
    const cv::Mat lid = s.ring(cv::Rect(60, 0, 80, 26));
    EXPECT_GT(Pixels(lid), 500);
    EXPECT_EQ(Pixels(out(cv::Rect(60, 0, 80, 26))), 0);
    EXPECT_EQ(Pixels(out(cv::Rect(97, 37, 7, 7))), 49);
    EXPECT_EQ(Pixels(out), Pixels(s.ring) - Pixels(lid));
}

TEST(ReconstructMarkerByMask, KeepsComponentsTouchingTheMarker) {
    cv::Mat mask = cv::Mat::zeros(50, 50, CV_8UC1);
    cv::rectangle(mask, cv::Rect(5, 5, 10, 30), cv::Scalar(255), -1);   // touched
    cv::rectangle(mask, cv::Rect(30, 5, 10, 30), cv::Scalar(255), -1);  // not touched
    mask.at<uint8_t>(35, 15) = 255;  // diagonal neighbour of the first: the cross does not reach it
    cv::Mat marker = cv::Mat::zeros(50, 50, CV_8UC1);
    marker.at<uint8_t>(4, 10) = 255;  // just outside the first component
    cv::Mat out;
    ReconstructMarkerByMask(marker, mask, out);
    EXPECT_EQ(Pixels(out), 300);
    EXPECT_EQ(Pixels(out(cv::Rect(5, 5, 10, 30))), 300);

    // In place, the output being the mask.
    ReconstructMarkerByMask(marker, mask, mask);
    EXPECT_EQ(cv::norm(mask, out, cv::NORM_INF), 0);

    // An empty mask gives an empty result, whatever the marker.
    cv::Mat empty = cv::Mat::zeros(50, 50, CV_8UC1);
    ReconstructMarkerByMask(marker, empty, out);
    EXPECT_EQ(Pixels(out), 0);
}
