// Drawn captures stay within the ranges the camera and the iris engine meet in life.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "synth.h"

namespace {

using namespace tolvane::synth;

TEST(SynthRanges, DrawnEyeImagesCoverTheCameraRanges) {
    constexpr int kSamples = 120;
    int typical_radius = 0, small_rotation = 0, good_iris = 0, closed = 0, near_border = 0;
    for (int i = 0; i < kSamples; ++i) {
        SCOPED_TRACE(::testing::Message() << "sample " << i);
        // Identity 500 + i / 2 gives each identity two samples, one per eye.
        const EyeSample s = RenderEye(1000 + i, 500 + i / 2, i % 2);
        const EyeTruth& t = s.truth;
        ASSERT_TRUE(t.has_eye);
        EXPECT_GE(t.iris.r, 65.f);
        EXPECT_LE(t.iris.r, 180.f);
        // A bool adds as 0 or 1, so each counter counts the samples inside its band.
        typical_radius += t.iris.r >= 90.f && t.iris.r <= 140.f;
        EXPECT_GE(2.f * t.pupil.r, 41.f);
        EXPECT_LE(2.f * t.pupil.r, 161.f);
        EXPECT_GE(t.pupil_ratio, 0.2f - 1e-4f);
        EXPECT_LE(t.pupil_ratio, 0.7f + 1e-4f);
        const float offset = std::hypot(t.pupil.x - t.iris.x, t.pupil.y - t.iris.y);
        EXPECT_LE(offset, 0.08f * t.iris.r + 1e-3f);
        EXPECT_GE(t.iris_ellipse.b / t.iris_ellipse.a, 0.95f - 1e-4f);
        EXPECT_LE(std::fabs(t.rotation_deg), 8.f);
        small_rotation += std::fabs(t.rotation_deg) <= 5.f;
        EXPECT_LE(std::fabs(t.roll_deg), 10.f);
        EXPECT_GE(t.iris.x, 0.f);
        EXPECT_LT(t.iris.x, 640.f);
        EXPECT_GE(t.iris.y, 0.f);
        EXPECT_LT(t.iris.y, 480.f);
        // Counts irises whose centre lies nearer to an image edge than one radius.
        near_border +=
            std::min({t.iris.x, t.iris.y, 639.f - t.iris.x, 479.f - t.iris.y}) < t.iris.r;
        EXPECT_GE(t.focus_sigma, 0.f);
        EXPECT_LE(t.focus_sigma, 2.5f);
        EXPECT_GE(t.eye_width, 3.5f * t.iris.r);
        EXPECT_LE(t.eye_width, 6.5f * t.iris.r);
        // Closed eyes skip the lid, glint and texture checks below and are counted instead.
        if (t.closed) {
            ++closed;
            continue;
        }
        EXPECT_GE(t.upper_lid, 0.f);
        EXPECT_LE(t.upper_lid, 0.45f);
        EXPECT_LE(t.lower_lid, 0.25f);
        EXPECT_GE(t.glints_in_pupil, 1);
        EXPECT_LE(t.glints_in_pupil, 4);
        good_iris += t.iris_mean >= 60.f && t.iris_mean <= 139.f;
        // Iris texture: the grey spread of the visible ring, away from reflections.
        cv::Mat ring = t.visible_mask & ~t.pupil_mask;
        cv::Mat glints;
        cv::dilate(t.reflection_mask, glints, cv::Mat(), cv::Point(-1, -1), 4);
        ring &= ~glints;
        // Only rings of over 2000 pixels are measured, so a heavily covered iris gives no spread.
        if (cv::countNonZero(ring) > 2000) {
            cv::Scalar mean, sd;
            cv::meanStdDev(s.image, mean, sd, ring);
            EXPECT_GE(sd[0], 6.0);
            EXPECT_LE(sd[0], 40.0);
        }
    }
    // With 120 samples: at least 72 typical radii, 90 small rotations, 70 % good irises among open
    // eyes, at most 15 closed and at least 6 near a border.
    EXPECT_GE(typical_radius, kSamples * 6 / 10);
    EXPECT_GE(small_rotation, kSamples * 3 / 4);
    EXPECT_GE(good_iris, (kSamples - closed) * 7 / 10);
    EXPECT_LE(closed, kSamples / 8);
    EXPECT_GE(near_border, kSamples / 20);  // windows pushed against the frame's edge
}

TEST(SynthRanges, SkinAndScleraGreyLevels) {
    CaptureParams p;
    // Exposure fixed at 1 and vignetting off, with the eye centred in the 640 x 480 image at
    // radius 100, so the fixed patches below fall on known parts of the face.
    p.exposure = 1.f;
    p.vignetting = 0.f;
    p.eye_x = 320.f;
    p.eye_y = 240.f;
    p.iris_radius = 100.f;
    p.upper_lid = 0.15f;  // leave the sclera beside the iris clear of lid shadows
    p.lower_lid = 0.05f;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const EyeSample s = RenderEye(seed, static_cast<uint32_t>(seed), 0, p);
        // Skin: the cheek below the eye.
        cv::Scalar cheek = cv::mean(s.image(cv::Rect(220, 420, 200, 50)));
        EXPECT_GE(cheek[0], 110.0);
        EXPECT_LE(cheek[0], 245.0);
        // Sclera: beside the iris, on the eye axis.
        const int x = static_cast<int>(s.truth.iris.x + 1.35f * s.truth.iris.r);
        const int y = static_cast<int>(s.truth.iris.y);
        cv::Scalar sclera = cv::mean(s.image(cv::Rect(x - 5, y - 5, 10, 10)));
        EXPECT_GE(sclera[0], 130.0);
        EXPECT_LE(sclera[0], 235.0);
        EXPECT_GT(sclera[0], s.truth.iris_mean);
    }
}

}  // namespace
