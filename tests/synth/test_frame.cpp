// Whole frames: two eyes of one person placed by the face, their truth in frame pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "synth.h"

namespace {

using namespace tolvane::synth;

// Eyes 1600 pixels apart, tilted 5 degrees and centred at (1640, 900), with fixed lid positions on
// both eyes.
TEST(SynthFrame, EyesFollowTheFaceAndMasksMatch) {
    FrameParams p;
    p.person = 1;
    p.eye_distance = 1600.f;
    p.tilt_deg = 5.f;
    p.centre_x = 1640.f;
    p.centre_y = 900.f;
    for (auto& e : p.eye) {
        e.upper_lid = 0.2f;
        e.lower_lid = 0.05f;
    }
    const FrameSample f = RenderFrame(3, 17, p);
    ASSERT_EQ(f.image.size(), cv::Size(kFrameWidth, kFrameHeight));
    ASSERT_TRUE(f.truth.has_person);
    const EyeTruth& e0 = f.truth.eyes[0];
    const EyeTruth& e1 = f.truth.eyes[1];
    EXPECT_TRUE(e0.has_eye && e1.has_eye);
    EXPECT_EQ(e0.eye, 0);
    EXPECT_EQ(e1.eye, 1);
    EXPECT_GT(e0.iris.x, e1.iris.x);  // the person's left eye lies right in the frame
    EXPECT_NEAR(std::hypot(e0.iris.x - e1.iris.x, e0.iris.y - e1.iris.y), 1600.f, 0.5f);
    // Tilt is measured from eye 0 towards eye 1 with y pointing down, so +5 degrees puts eye 1, on
    // the frame's left, lower.
    EXPECT_NEAR(std::atan2(e1.iris.y - e0.iris.y, e0.iris.x - e1.iris.x) * 180.f / 3.14159265f, 5.f,
                0.05f);
    EXPECT_NEAR(0.5f * (e0.iris.x + e1.iris.x), 1640.f, 0.5f);
    for (const EyeTruth* e : {&e0, &e1}) {
        EXPECT_GE(e->iris.r, 65.f);
        EXPECT_LE(e->iris.r, 180.f);
        // The eye box is wider than two iris diameters.
        EXPECT_GT(e->eye_box.w, 4.f * e->iris.r);
        const cv::Point c(static_cast<int>(e->pupil.x), static_cast<int>(e->pupil.y));
        EXPECT_EQ(f.truth.pupil_mask.at<uint8_t>(c), 255);
        EXPECT_EQ(f.truth.visible_mask.at<uint8_t>(c), 255);
        EXPECT_GE(e->glints_in_pupil, 1);
    }
    // No mask pixel far from both eyes.
    cv::Mat far = f.truth.visible_mask.clone();
    // Blank each iris box grown by 2 pixels on every side; any visible pixel left over lies away
    // from both irises.
    for (const EyeTruth* e : {&e0, &e1})
        cv::rectangle(
            far,
            cv::Rect(static_cast<int>(e->iris_box.x) - 2, static_cast<int>(e->iris_box.y) - 2,
                     static_cast<int>(e->iris_box.w) + 4, static_cast<int>(e->iris_box.h) + 4),
            cv::Scalar(0), cv::FILLED);
    EXPECT_EQ(cv::countNonZero(far), 0);
}

TEST(SynthFrame, NobodyAndAnEyeOutOfFrame) {
    FrameParams nobody;
    nobody.person = 0;
    const FrameSample n = RenderFrame(4, 5, nobody);
    EXPECT_FALSE(n.truth.has_person);
    EXPECT_FALSE(n.truth.eyes[0].has_eye || n.truth.eyes[1].has_eye);
    EXPECT_EQ(cv::countNonZero(n.truth.visible_mask), 0);

    FrameParams out;
    out.person = 1;
    out.eye_distance = 1600.f;
    out.tilt_deg = 0.f;
    out.centre_x = 500.f;
    out.centre_y = 900.f;
    // Centred at x = 500 with 1600 between the eyes and no tilt, eye 1 would sit at x = -300,
    // outside the frame, and eye 0 at 1300. Passing false leaves the masks out of the truth, as
    // the last check shows.
    const FrameSample o = RenderFrame(4, 5, out, false);
    EXPECT_TRUE(o.truth.eyes[0].has_eye);
    EXPECT_FALSE(o.truth.eyes[1].has_eye);
    EXPECT_TRUE(o.truth.visible_mask.empty());
}

}  // namespace
