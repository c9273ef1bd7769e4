// The coarse localisation's own rules around the iris box: the size limit, the fast quality
// gate and the mapping of both circles back to eye-image pixels.
#include <gtest/gtest.h>

#include "drawn_eye.h"
#include "segOsiris.h"

using qzIrisAlg::DetInfo;
using qzIrisAlg::OsiCircle;

namespace {

DetInfo Box(int x1, int y1, int x2, int y2) {
    DetInfo box{};
    box.score = 0.9f;
    box.x1 = x1;
    box.y1 = y1;
    box.x2 = x2;
    box.y2 = y2;
    return box;
}

struct Outcome {
    int result = 1;
    int quality = -1;
    OsiCircle pupil{cv::Point(-7, -7), 7};
    OsiCircle iris{cv::Point(-7, -7), 7};
    cv::Mat mask;
};

Outcome Localise(const cv::Mat& eye, const DetInfo& box, bool with_quality, int threshold) {
    Outcome o;
    o.result = qzIrisAlg::LocaliseInIrisBox(eye, box, 41, 161, 131, 361, o.pupil, o.iris, o.mask,
                                            with_quality ? &o.quality : nullptr, threshold);
    return o;
}

void ExpectNothingWritten(const Outcome& o) {
    EXPECT_EQ(o.quality, -1);
    EXPECT_EQ(o.pupil.getCenter(), cv::Point(-7, -7));
    EXPECT_EQ(o.iris.getRadius(), 7);
    EXPECT_TRUE(o.mask.empty());
}

double Distance(cv::Point a, cv::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// An eye inside the box (100, 140)-(299, 339): working scale 0.305.
const drawn_eye::EyeSpec kEye{{200, 240}, 88, {202, 242}, 32, 5};

}  // namespace

TEST(CoarseLocalisation, BoxNarrowerThanFourFifthsOfTheSmallestIrisIsRefused) {
    const cv::Mat eye = drawn_eye::DrawEye(kEye);
    // 0.8 x 131 = 104.8: a box 104 pixels wide is too small, one of 105 is searched.
    const Outcome narrow = Localise(eye, Box(148, 188, 251, 291), true, 10);
    EXPECT_EQ(narrow.result, qzIrisAlg::kSegBoxTooSmall);
    ExpectNothingWritten(narrow);
    EXPECT_NE(Localise(eye, Box(148, 188, 252, 292), true, 10).result, qzIrisAlg::kSegBoxTooSmall);
}

TEST(CoarseLocalisation, FindsTheDrawnCirclesInEyeImagePixels) {
    const cv::Mat eye = drawn_eye::DrawEye(kEye);
    const Outcome o = Localise(eye, Box(100, 140, 299, 339), false, 10);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.quality, -1) << "no score without a quality output";
    // One working pixel is about 3.3 eye-image pixels.
    EXPECT_LE(Distance(o.pupil.getCenter(), kEye.pupilCentre), 5.0);
    EXPECT_NEAR(o.pupil.getRadius(), kEye.pupilRadius, 5);
    EXPECT_LE(Distance(o.iris.getCenter(), kEye.irisCentre), 5.0);
    EXPECT_NEAR(o.iris.getRadius(), kEye.irisRadius, 5);

    // The reflection mask comes back at full size and covers the glint in the pupil.
    ASSERT_EQ(o.mask.size(), eye.size());
    ASSERT_EQ(o.mask.type(), CV_8UC1);
    const cv::Point glint =
        kEye.pupilCentre + cv::Point(kEye.pupilRadius / 3, -kEye.pupilRadius / 4);
    EXPECT_EQ(o.mask.at<unsigned char>(glint), 255);
    EXPECT_EQ(o.mask.at<unsigned char>(20, 600), 0);
}

TEST(CoarseLocalisation, FastGateRefusesOnlyScoresBelowTheThreshold) {
    const cv::Mat eye = drawn_eye::DrawEye(kEye);
    const DetInfo box = Box(100, 140, 299, 339);
    const Outcome open = Localise(eye, box, true, 0);
    ASSERT_EQ(open.result, 0) << "a threshold of 0 never refuses";
    ASSERT_GT(open.quality, 0) << "the drawn eye scores";
    ASSERT_LE(open.quality, 100);

    const Outcome equal = Localise(eye, box, true, open.quality);
    EXPECT_EQ(equal.result, 0);
    EXPECT_EQ(equal.quality, open.quality);

    const Outcome above = Localise(eye, box, true, open.quality + 1);
    EXPECT_EQ(above.result, qzIrisAlg::kSegLowQuality);
    EXPECT_EQ(above.quality, open.quality);
    EXPECT_EQ(above.iris.getRadius(), 7) << "the iris is not searched after a refusal";
}

TEST(CoarseLocalisation, NoIrisBoxIsNoIris) {
    // A flat image: the detector reports no box, trained or not.
    qzIrisAlg::SegOsiris seg;
    ASSERT_EQ(seg.Init(), 0);
    const cv::Mat flat(480, 640, CV_8UC1, cv::Scalar(128));
    Outcome o;
    o.result = seg.GetInnerOutterCircleDL(flat, 41, 161, 131, 361, o.pupil, o.iris, o.mask,
                                          &o.quality, 10);
    EXPECT_EQ(o.result, qzIrisAlg::kSegNoIris);
    ExpectNothingWritten(o);
}
