// The localisation steps together on drawn eyes with known circles, and run concurrently.
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <thread>
#include <vector>

#include "drawn_eye.h"

using drawn_eye::EyeSpec;

namespace {

// OpenCV's TBB workers hand work over through synchronisation the thread sanitizer cannot
// see, which it reports as races inside OpenCV. Its loops run on the calling thread here, so
// the only concurrency in these suites is the engine's own callers.
class SerialOpenCv : public testing::Environment {
  public:
    void SetUp() override { cv::setNumThreads(0); }
};
testing::Environment* const kSerialOpenCv = testing::AddGlobalTestEnvironment(new SerialOpenCv);

const EyeSpec kEyes[] = {
    {{318, 242}, 110, {322, 245}, 38, 1},
    {{300, 250}, 95, {296, 252}, 30, 2},
    {{340, 230}, 130, {343, 226}, 52, 3},
    {{260, 260}, 120, {262, 258}, 44, 4},
};

double Distance(cv::Point a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

// An eye-image point in working pixels, the inverse of the mapping back to full size.
cv::Point2d ToWorking(cv::Point p, const drawn_eye::Localised& got) {
    const double offset = (1.0 / got.h - 1.0) * 0.5;
    return {(p.x - offset) * (got.workCols - 1) / 639.0,
            (p.y - offset) * (got.workRows - 1) / 479.0};
}

}  // namespace

TEST(Localisation, FindsTheDrawnCircles) {
    for (const EyeSpec& e : kEyes) {
        SCOPED_TRACE(testing::Message() << "iris " << e.irisCentre << " r " << e.irisRadius
                                        << ", pupil " << e.pupilCentre << " r " << e.pupilRadius);
        const cv::Mat image = drawn_eye::DrawEye(e);
        const drawn_eye::Localised got = drawn_eye::Localise(image, e);
        const double h = got.h;

        // Working scale: within about a working pixel.
        EXPECT_LE(Distance(got.workPupil.getCenter(), ToWorking(e.pupilCentre, got)), 1.5);
        EXPECT_NEAR(got.workPupil.getRadius(), e.pupilRadius * h, 1.5);
        EXPECT_LE(Distance(got.workIris.getCenter(), ToWorking(e.irisCentre, got)), 1.5);
        EXPECT_NEAR(got.workIris.getRadius(), e.irisRadius * h, 1.5);

        // Full resolution after refinement: within 2 pixels.
        const cv::Point pupil = got.refinedPupil.getCenter() + got.crop.tl();
        EXPECT_LE(Distance(pupil, e.pupilCentre), 2.0);
        EXPECT_NEAR(got.refinedPupil.getRadius(), e.pupilRadius, 2);

        // The traced limbus lies within 4 pixels of the true one on most angles.
        ASSERT_EQ(got.irisContour.size(), got.irisAngles.size());
        int close = 0;
        for (const cv::Point& p : got.irisContour) {
            const double r = Distance(p + got.crop.tl(), e.irisCentre);
            if (std::abs(r - e.irisRadius) <= 4.0) ++close;
        }
        EXPECT_GE(close, static_cast<int>(0.9 * got.irisContour.size()))
            << close << " of " << got.irisContour.size();
    }
}

TEST(Localisation, ConcurrentCallsGiveTheSameResults) {
    std::vector<cv::Mat> images;
    std::vector<drawn_eye::Localised> expected;
    for (const EyeSpec& e : kEyes) {
        images.push_back(drawn_eye::DrawEye(e));
        expected.push_back(drawn_eye::Localise(images.back(), e));
    }
    const int threads = 4;
    std::vector<std::vector<drawn_eye::Localised>> results(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int k = 0; k < 2; ++k) {
                for (size_t i = 0; i < images.size(); ++i) {
                    // Each thread starts at another eye so that different images overlap.
                    const size_t at = (i + t) % images.size();
                    results[t].push_back(drawn_eye::Localise(images[at], kEyes[at]));
                }
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < threads; ++t) {
        for (size_t n = 0; n < results[t].size(); ++n) {
            const size_t at = (n % images.size() + t) % images.size();
            SCOPED_TRACE(testing::Message() << "thread " << t << " eye " << at);
            const drawn_eye::Localised& got = results[t][n];
            const drawn_eye::Localised& want = expected[at];
            EXPECT_EQ(got.workPupil.getCenter(), want.workPupil.getCenter());
            EXPECT_EQ(got.workPupil.getRadius(), want.workPupil.getRadius());
            EXPECT_EQ(got.workIris.getCenter(), want.workIris.getCenter());
            EXPECT_EQ(got.workIris.getRadius(), want.workIris.getRadius());
            EXPECT_EQ(got.refinedPupil.getCenter(), want.refinedPupil.getCenter());
            EXPECT_EQ(got.refinedPupil.getRadius(), want.refinedPupil.getRadius());
            EXPECT_EQ(got.irisContour, want.irisContour);
        }
    }
}
