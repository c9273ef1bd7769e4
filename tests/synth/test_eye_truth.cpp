// The ground truth of eye images agrees with their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "synth.h"
#include "synth_test_util.h"

namespace {

using tolvane::synth::CaptureParams;
using tolvane::synth::EyeSample;
using tolvane::synth::RenderEye;

// Boundary radius for a circle: the same at every angle, read from the float that ctx points to.
float CircleRadius(float, const void* ctx) { return *static_cast<const float*>(ctx); }

// Polar radius of an ellipse whose semi-axis a lies along angle_deg (degrees, turned into radians
// here) and b across it: r = 1 / sqrt((cos d / a)^2 + (sin d / b)^2). With a = 100 and b = 95, d =
// 0 gives 100 and d = pi/2 gives 95.
float EllipseRadius(float angle, const void* ctx) {
    const auto* e = static_cast<const tolvane::synth::Ellipse*>(ctx);
    const float d = angle - e->angle_deg * 3.14159265f / 180.f;
    const float c = std::cos(d) / e->a, s = std::sin(d) / e->b;
    return 1.f / std::sqrt(c * c + s * s);
}

// Grows a mask by n pixels on each side: an empty kernel means OpenCV's 3 x 3 square, applied n
// times.
cv::Mat Dilated(const cv::Mat& m, int n) {
    cv::Mat out;
    cv::dilate(m, out, cv::Mat(), cv::Point(-1, -1), n);
    return out;
}

TEST(SynthEyeTruth, PupilAndIrisCirclesLieOnTheirEdges) {
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const EyeSample s = RenderEye(seed, 40 + static_cast<uint32_t>(seed), seed & 1,
                                      synth_test::ClearEyeParams());
        const auto& t = s.truth;
        // Reflections grown by 4 pixels stay out of the profiles, so glint halos do not shift the
        // grey levels.
        const cv::Mat avoid = Dilated(t.reflection_mask, 4);
        int rays = 0;
        // Pupil: dark inside, brighter iris outside, the steepest rise on the circle.
        const float rp = t.pupil.r;
        auto pupil =
            synth_test::RadialProfile(s.image, t.visible_mask, avoid, {t.pupil.x, t.pupil.y},
                                      CircleRadius, &rp, 5, 1.f, &rays);
        ASSERT_GE(rays, 20);
        // front() is the innermost sample and back() the outermost, so the iris must be over 20
        // grey levels above the pupil.
        EXPECT_LT(pupil.front() + 20.f, pupil.back());
        // The position of the fastest rise may lie on either side of the truth circle, hence fabs.
        EXPECT_LE(std::fabs(synth_test::SteepestRise(pupil)), 1.5f);
        // Limbus, on the sides where the lids leave the sclera free: iris darker than sclera.
        auto iris = synth_test::RadialProfile(s.image, t.visible_mask, avoid, {t.iris.x, t.iris.y},
                                              EllipseRadius, &t.iris_ellipse, 6, 0.4f, &rays);
        // Fewer rays are required than for the pupil, as lids hide part of the limbus.
        ASSERT_GE(rays, 10);
        EXPECT_LT(iris.front() + 15.f, iris.back());
        EXPECT_LE(std::fabs(synth_test::SteepestRise(iris)), 2.f);
        // The boxes follow their definitions.
        EXPECT_FLOAT_EQ(t.iris_box.w, 2.f * t.iris.r);
        EXPECT_FLOAT_EQ(t.iris_box.x + 0.5f * t.iris_box.w, t.iris.x);
        // The eye box is a square of side eye_width whose vertical centre is the iris centre; 1e-3
        // absorbs float rounding.
        EXPECT_FLOAT_EQ(t.eye_box.w, t.eye_width);
        EXPECT_FLOAT_EQ(t.eye_box.h, t.eye_width);
        EXPECT_NEAR(t.eye_box.y + 0.5f * t.eye_box.h, t.iris.y, 1e-3f);
    }
}

TEST(SynthEyeTruth, VisibleMaskExcludesLidsAndLashes) {
    for (uint64_t seed = 11; seed <= 14; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        // Glints, noise and lashes are off and the lid is open, with a dark iris (80) under bright
        // skin (215), so adding the lid brightens the covered pixels strongly.
        CaptureParams open = synth_test::ClearEyeParams();
        open.glints = 0;
        open.stray_glints = 0;
        open.noise = 0.f;
        open.lash_density = 0.f;
        open.upper_lid = 0.f;
        open.iris_mean = 80.f;
        open.skin_level = 215.f;
        open.exposure = 1.f;
        // Same seed, identity and eye for both renders: only upper_lid differs.
        CaptureParams lidded = open;
        lidded.upper_lid = 0.4f;
        const EyeSample a = RenderEye(seed, 7, 0, open);
        const EyeSample b = RenderEye(seed, 7, 0, lidded);
        // The lid hides the top 40 % of the iris diameter: nothing above it is visible.
        const auto& t = b.truth;
        // Scan down the column through the iris centre for the first visible row. With r = 100 and
        // iris y = 240 the expected top is 240 - 100 + 80 = 220, since 40 % of a diameter of 200
        // is 80.
        const int column = static_cast<int>(std::lround(t.iris.x));
        int top = -1;
        for (int y = 0; y < b.image.rows && top < 0; ++y)
            if (b.truth.visible_mask.at<uint8_t>(y, column)) top = y;
        EXPECT_NEAR(top, t.iris.y - t.iris.r + 0.8f * t.iris.r, 2.5f);
        // Where the lid brightened the pixels (skin over the dark iris), the mask is off.
        const cv::Mat lid = (b.image - a.image) > 60;
        // At least 1000 such pixels, so the next check cannot pass on an empty set.
        EXPECT_GT(cv::countNonZero(lid), 1000);
        EXPECT_LT(cv::countNonZero(lid & b.truth.visible_mask),
                  cv::countNonZero(b.truth.visible_mask) / 200);
        // Adding a lid may only take pixels out of the visible mask, never add them.
        EXPECT_EQ(cv::countNonZero(b.truth.visible_mask & ~a.truth.visible_mask), 0);

        // Lashes: pixels they darken strongly are outside the mask.
        CaptureParams lashes = open;
        // A low lid puts the lashes over the iris, a mid-grey iris lets them darken it, and no
        // blur keeps them sharp.
        lashes.upper_lid = 0.15f;
        lashes.lash_density = 1.f;
        lashes.iris_mean = 125.f;
        lashes.focus_sigma = 0.f;
        CaptureParams bare = lashes;
        bare.lash_density = 0.f;
        const EyeSample c = RenderEye(seed, 7, 0, lashes);
        const EyeSample d = RenderEye(seed, 7, 0, bare);
        const cv::Mat darker = (d.image - c.image) > 30;
        EXPECT_GT(cv::countNonZero(darker & d.truth.visible_mask), 50);  // lashes cross the iris
        // Under 1 % of the visible pixels may be ones the lashes darkened by more than 30.
        EXPECT_LT(cv::countNonZero(darker & c.truth.visible_mask),
                  cv::countNonZero(c.truth.visible_mask) / 100);
        EXPECT_EQ(cv::countNonZero(c.truth.pupil_mask & ~c.truth.visible_mask), 0);
    }
}

TEST(SynthEyeTruth, GlintsAreBrightAndInsideThePupil) {
    int checked = 0;
    for (uint64_t seed = 100; seed < 140; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const EyeSample s = RenderEye(seed, static_cast<uint32_t>(seed), 1);
        const auto& t = s.truth;
        if (t.closed || cv::countNonZero(t.pupil_mask) < 400) continue;
        ++checked;
        double brightest = 0;
        // Brightest pixel where the pupil and reflection masks overlap: a glint on the pupil must
        // exceed 200.
        cv::minMaxLoc(s.image, nullptr, &brightest, nullptr, nullptr,
                      t.pupil_mask & t.reflection_mask);
        EXPECT_GT(brightest, 200.0);
        EXPECT_GE(t.glints_in_pupil, 1);
        // The pupil itself is very dark away from its reflections.
        const cv::Mat dark = t.pupil_mask & ~Dilated(t.reflection_mask, 6);
        std::vector<uint8_t> v;
        for (int y = 0; y < dark.rows; ++y)
            for (int x = 0; x < dark.cols; ++x)
                if (dark.at<uint8_t>(y, x)) v.push_back(s.image.at<uint8_t>(y, x));
        ASSERT_FALSE(v.empty());
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        EXPECT_LT(v[v.size() / 2], 50);
    }
    // At least 30 of the 40 seeds must have passed the skip above.
    EXPECT_GE(checked, 30);
}

TEST(SynthEyeTruth, NegativesAndClosedEyesShowNoIris) {
    CaptureParams neg;
    neg.negative = 1;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const EyeSample s = RenderEye(seed, 3, 0, neg);
        EXPECT_FALSE(s.truth.has_eye);
        EXPECT_EQ(cv::countNonZero(s.truth.visible_mask), 0);
        EXPECT_EQ(cv::countNonZero(s.truth.reflection_mask), 0);
    }
    CaptureParams closed;
    closed.upper_lid = 1.f;
    // upper_lid = 1 shuts the eye: the truth still holds an eye, marked closed, with nothing
    // visible and no glint counted in the pupil.
    const EyeSample c = RenderEye(5, 3, 1, closed);
    EXPECT_TRUE(c.truth.has_eye);
    EXPECT_TRUE(c.truth.closed);
    EXPECT_EQ(cv::countNonZero(c.truth.visible_mask), 0);
    EXPECT_EQ(c.truth.glints_in_pupil, 0);
}

}  // namespace
