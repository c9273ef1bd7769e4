// The coarse localisation's own rules around the iris box (the size limit, the fast quality
// gate, the mapping of both circles back to eye-image pixels) and the segmentation steps that
// follow it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "drawContour.h"
#include "drawn_eye.h"
#include "segOsiris.h"

using qzIrisAlg::DetInfo;
using qzIrisAlg::OsiCircle;

namespace {

// A detection box with score 0.9 and inclusive corners; every other field is value-initialised to
// zero.
DetInfo Box(int x1, int y1, int x2, int y2) {
    DetInfo box{};
    box.score = 0.9f;
    box.x1 = x1;
    box.y1 = y1;
    box.x2 = x2;
    box.y2 = y2;
    return box;
}

// Sentinel values, so a test can see which outputs a call left untouched.
struct Outcome {
    int result = 1;
    int quality = -1;
    OsiCircle pupil{cv::Point(-7, -7), 7};
    OsiCircle iris{cv::Point(-7, -7), 7};
    cv::Mat mask;
};

// Runs the coarse localisation with fixed size arguments 41, 161, 131, 361. Without with_quality
// the score pointer is null, so no score can be written back.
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

// Width counts both end columns: 251 - 148 + 1 = 104 falls under 0.8 x 131 = 104.8, while 252 -
// 148 + 1 = 105 does not. Both boxes are square and centred on the drawn eye near (200, 240).
TEST(CoarseLocalisation, BoxNarrowerThanFourFifthsOfTheSmallestIrisIsRefused) {
    const cv::Mat eye = drawn_eye::DrawEye(kEye);
    // 0.8 x 131 = 104.8: a box 104 pixels wide is too small, one of 105 is searched.
    const Outcome narrow = Localise(eye, Box(148, 188, 251, 291), true, 10);
    EXPECT_EQ(narrow.result, qzIrisAlg::kSegBoxTooSmall);
    // A box refused for its size writes nothing, not even the score.
    ExpectNothingWritten(narrow);
    EXPECT_NE(Localise(eye, Box(148, 188, 252, 292), true, 10).result, qzIrisAlg::kSegBoxTooSmall);
}

TEST(CoarseLocalisation, FindsTheDrawnCirclesInEyeImagePixels) {
    const cv::Mat eye = drawn_eye::DrawEye(kEye);
    // The box (100, 140)-(299, 339) is 200 pixels square around the drawn eye, and the quality
    // pointer is null.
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
    // With pupil radius 88 the offset is (88 / 3, -88 / 4) = (29, -22), so the glint is checked at
    // (229, 218); the far corner point (600, 20) must stay clear.
    const cv::Point glint =
        kEye.pupilCentre + cv::Point(kEye.pupilRadius / 3, -kEye.pupilRadius / 4);
    EXPECT_EQ(o.mask.at<unsigned char>(glint), 255);
    EXPECT_EQ(o.mask.at<unsigned char>(20, 600), 0);
}

// The gate refuses only a score strictly below the threshold. Threshold 0 yields the score, the
// score itself as threshold still passes, and one more is refused with kSegLowQuality while the
// score is still written.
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

// The flat image gives kSegNoIris, and every sentinel survives, the score included.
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

    // The whole segmentation stops there and leaves the normalised outputs as they were.
    cv::Mat norm_image(64, 512, CV_8UC1, cv::Scalar(77));
    cv::Mat norm_mask(64, 512, CV_8UC1, cv::Scalar(77));
    int quality = -1;
    EXPECT_EQ(seg.Run(flat, 0, 10, norm_image, norm_mask, &quality), qzIrisAlg::kSegNoIris);
    EXPECT_EQ(quality, -1);
    // Comparing against 77 checks every pixel of both outputs, so even a partial write would show.
    EXPECT_EQ(cv::countNonZero(norm_image != 77), 0);
    EXPECT_EQ(cv::countNonZero(norm_mask != 77), 0);
}

TEST(SegmentationAfterLocalisation, OtherModesGiveTheTracedDiscWithoutThePupil) {
    const cv::Mat eye = drawn_eye::DrawEye(kEye);
    // This localisation has a score pointer and threshold 10, so its fast gate has already passed
    // before the mode 1 segmentation below.
    const Outcome o = Localise(eye, Box(100, 140, 299, 339), true, 10);
    ASSERT_EQ(o.result, 0);

    // Mode 1 needs neither network: no Init.
    const qzIrisAlg::SegOsiris seg;
    cv::Mat region, iris_mask;
    std::vector<float> pupil_angles, iris_angles;
    std::vector<cv::Point> pupil_contour, iris_contour;
    int quality = -1;
    ASSERT_EQ(
        seg.SegmentAroundCircles(eye, 1, 10, o.pupil, o.iris, o.mask, region, iris_mask, &quality,
                                 pupil_angles, pupil_contour, iris_angles, iris_contour),
        0);
    EXPECT_EQ(quality, -1) << "only the fast score, written by the localisation";

    // The region is a view of the eye image around the coarse iris.
    EXPECT_EQ(region.datastart, eye.datastart);
    EXPECT_EQ(region.size(), qzIrisAlg::IrisRegion(o.iris, eye.cols, eye.rows).size());
    // Index 256 lies half way round the 512 points, at 180 degrees.
    ASSERT_EQ(pupil_contour.size(), 512u);
    ASSERT_EQ(iris_contour.size(), iris_angles.size());

    // The pupil contour's points at 0 and 180 degrees give the refined pupil circle exactly.
    const cv::Point right = pupil_contour[0], left = pupil_contour[256];
    // Both points lie on the centre's row because y = cy - r sin a and sin is zero at 0 and 180
    // degrees; half the distance between them is the radius.
    const cv::Point pupil_centre((right.x + left.x) / 2, right.y);
    const int pupil_radius = (right.x - left.x) / 2;
    // The expected mask fills the iris contour with 255 and then clears the refined pupil disc
    // with the same 8-connected circle; a difference of a single pixel fails the test.
    cv::Mat expected = cv::Mat::zeros(region.size(), CV_8UC1);
    qzIrisAlg::DrawContour(expected, iris_contour, cv::Scalar(255), -1);
    cv::circle(expected, pupil_centre, pupil_radius, cv::Scalar(0), -1, cv::LINE_8);
    ASSERT_EQ(iris_mask.size(), region.size());
    ASSERT_EQ(iris_mask.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(iris_mask != expected), 0);
    EXPECT_GT(cv::countNonZero(iris_mask), 3000);
}

namespace {

struct Segmented {
    int result = 1;
    int quality = -1;
    cv::Mat iris_mask;
};

// The steps after the localisation in mode 0 (network mask, refinement, full score).
Segmented SegmentMode0(const qzIrisAlg::SegOsiris& seg, const cv::Mat& eye, const Outcome& o,
                       int threshold) {
    Segmented s;
    cv::Mat region;
    std::vector<float> pupil_angles, iris_angles;
    std::vector<cv::Point> pupil_contour, iris_contour;
    // Region, angles and contours go into locals and are dropped; only the result, full score and
    // iris mask are kept.
    s.result = seg.SegmentAroundCircles(eye, 0, threshold, o.pupil, o.iris, o.mask, region,
                                        s.iris_mask, &s.quality, pupil_angles, pupil_contour,
                                        iris_angles, iris_contour);
    return s;
}

// One SegOsiris is built and initialised once for the whole suite and shared by its tests. Each
// test then redraws the eye, localises it at threshold 0 and runs a mode 0 pass at threshold 0,
// whose score and mask serve as the reference.
class SegmentationMode0 : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // It is heap-allocated here and deleted in TearDownTestSuite, so one Init serves every
        // test of the suite.
        seg_ = new qzIrisAlg::SegOsiris;
        ASSERT_EQ(seg_->Init(), 0);
    }
    static void TearDownTestSuite() {
        delete seg_;
        seg_ = nullptr;
    }

    void SetUp() override {
        eye_ = drawn_eye::DrawEye(kEye);
        located_ = Localise(eye_, Box(100, 140, 299, 339), true, 0);
        ASSERT_EQ(located_.result, 0);
        open_ = SegmentMode0(*seg_, eye_, located_, 0);
        ASSERT_EQ(open_.result, 0) << "a threshold of 0 never refuses";
        ASSERT_GT(open_.quality, 0) << "the compiled-in segmentation network gives the drawn eye "
                                       "no full quality score";
    }

    static qzIrisAlg::SegOsiris* seg_;
    cv::Mat eye_;
    Outcome located_;
    Segmented open_;
};

qzIrisAlg::SegOsiris* SegmentationMode0::seg_ = nullptr;

}  // namespace

TEST_F(SegmentationMode0, FullScoreEqualToTheThresholdPassesAndOneBelowFails) {
    const Segmented equal = SegmentMode0(*seg_, eye_, located_, open_.quality);
    EXPECT_EQ(equal.result, 0);
    EXPECT_EQ(equal.quality, open_.quality);

    const Segmented above = SegmentMode0(*seg_, eye_, located_, open_.quality + 1);
    EXPECT_EQ(above.result, qzIrisAlg::kSegLowQuality);
    EXPECT_EQ(above.quality, open_.quality) << "the full score is reported";
    EXPECT_EQ(cv::countNonZero(above.iris_mask != open_.iris_mask), 0)
        << "the refined mask is written before the gate";

    // Without a quality output the gate does not run.
    Segmented ungated;
    cv::Mat region;
    std::vector<float> pupil_angles, iris_angles;
    std::vector<cv::Point> pupil_contour, iris_contour;
    // Even at threshold 101, the call returns 0 when the quality pointer is null.
    EXPECT_EQ(seg_->SegmentAroundCircles(eye_, 0, 101, located_.pupil, located_.iris, located_.mask,
                                         region, ungated.iris_mask, nullptr, pupil_angles,
                                         pupil_contour, iris_angles, iris_contour),
              0);
}

// Three threads run mode 0 at the same time on the shared const segmenter with the same inputs,
// and each must match the single-threaded reference exactly.
TEST_F(SegmentationMode0, ConcurrentCallsOnOneNetworkGiveTheSameMasks) {
    constexpr int kThreads = 3;
    // The vector is sized up front so each thread assigns only its own element and the vector
    // never reallocates while the threads run.
    std::vector<Segmented> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so every thread keeps its own index; everything else is shared by
        // reference.
        threads.emplace_back([&, t] { got[t] = SegmentMode0(*seg_, eye_, located_, 10); });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_EQ(got[t].result, 0);
        EXPECT_EQ(got[t].quality, open_.quality);
        EXPECT_EQ(cv::countNonZero(got[t].iris_mask != open_.iris_mask), 0);
    }
}
