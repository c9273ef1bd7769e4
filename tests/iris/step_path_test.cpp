// The fast classical steps find the same circles as the reference ones on drawn eyes of several
// sizes and positions, including eyes near the image border.
#include <gtest/gtest.h>

#include "drawn_eye.h"
#include "reference_steps.h"

namespace {

struct EyeCase {
    const char* name;
    drawn_eye::EyeSpec eye;
};

// The cases vary iris and pupil sizes, and two of them put the eye close to an image border.
const EyeCase kPathEyes[] = {
    {"centred, iris 110", {{318, 242}, 110, {322, 245}, 38, 1}},
    {"small iris 70, large pupil", {{300, 230}, 70, {302, 232}, 34, 2}},
    {"large iris 150, small pupil", {{330, 250}, 150, {326, 252}, 30, 3}},
    {"near the left edge", {{120, 240}, 105, {124, 238}, 40, 4}},
    {"near the top right corner", {{520, 125}, 100, {516, 128}, 36, 5}},
};

// Centres and radii must be equal exactly, with no tolerance.
void ExpectSameCircle(const qzIrisAlg::OsiCircle& fast, const qzIrisAlg::OsiCircle& reference,
                      const char* which) {
    EXPECT_EQ(fast.getCenter(), reference.getCenter()) << which;
    EXPECT_EQ(fast.getRadius(), reference.getRadius()) << which;
}

}  // namespace

TEST(StepPaths, FastAndReferenceFindTheSameCircles) {
    for (const EyeCase& c : kPathEyes) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = drawn_eye::DrawEye(c.eye);
        const drawn_eye::Localised fast = drawn_eye::Localise(image, c.eye);
        drawn_eye::Localised reference;
        {
            // Only the call made while this object exists is compared as the reference result.
            const testing_iris::ReferenceSteps steps;
            reference = drawn_eye::Localise(image, c.eye);
        }
        ExpectSameCircle(fast.workPupil, reference.workPupil, "working pupil");
        ExpectSameCircle(fast.workIris, reference.workIris, "working iris");
        ExpectSameCircle(fast.refinedPupil, reference.refinedPupil, "refined pupil");
        // The whole contour must match, not only the circles.
        EXPECT_EQ(fast.irisContour, reference.irisContour);
    }
}
