// The full quality score, from the final circles and masks of the segmentation.
#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "irisQuality.h"
#include "osiTrunc.h"
#include "qualityFactors.h"

namespace qzIrisAlg {

namespace {

// True only for a single-channel byte matrix of like's size; called with the image as both
// arguments it checks just the image's type.
bool SameByteImage(const cv::Mat& m, const cv::Mat& like) {
    return m.type() == CV_8UC1 && m.size() == like.size();
}

}  // namespace

void judgeClarity(const cv::Mat& image, const cv::Mat& pupilMask, const cv::Mat& refinedMask,
                  const OsiCircle& irisCircle, const OsiCircle& pupilCircle, float* exposure,
                  float* sharpness) {
    // Pupil darkness comes from the mean grey under the pupil mask. It is later multiplied by the
    // iris brightness to give exposure.
    const float l = quality::PupilExposure(quality::MeanGrey(image, pupilMask));

    // The part of the refined iris between 1/8 and 1/2 of the way out, below the pupil centre.
    const int pr = pupilCircle.getRadius();
    const int ir = irisCircle.getRadius();
    const cv::Point pc = pupilCircle.getCenter();
    cv::Mat ring = cv::Mat::zeros(refinedMask.size(), CV_8UC1);
    // Example: pr 40 and ir 120 give outer 40 + 80 / 2 = 80 and inner 40 + 80 / 8 = 50, so the
    // ring spans radii 50 to 80 around the pupil centre.
    const int outer = pr + (ir - pr) / 2;
    const int inner = pr + (ir - pr) / 8;
    // Filling the outer disc with 255 and then the inner disc with 0 leaves the annulus, so these
    // two calls must keep this order. A negative radius skips its disc.
    if (outer >= 0) cv::circle(ring, pc, outer, cv::Scalar(255), -1, cv::LINE_8);
    if (inner >= 0) cv::circle(ring, pc, inner, cv::Scalar(0), -1, cv::LINE_8);
    // Only pixels the refined mask keeps are measured.
    cv::bitwise_and(ring, refinedMask, ring);
    // Clears every row from 0 through pc.y, so only rows strictly below the pupil centre remain
    // for sharpness and brightness.
    cv::rectangle(ring, cv::Point(0, 0), cv::Point(ring.cols - 1, pc.y), cv::Scalar(0), -1,
                  cv::LINE_8);

    const float g = quality::Sharpness(image, ring);
    const float h = quality::IrisBrightness(quality::MeanGrey(image, ring));
    if (exposure) *exposure = l * h;
    if (sharpness) *sharpness = g;
}

void judgeReflection(const cv::Mat& image, const cv::Mat& ringMask, float* reflection) {
    const float f = quality::Glints(image, ringMask, 10, 0.1f);
    if (reflection) *reflection = f;
}

void judgeValidIrisRegion(const cv::Mat& refinedMask, const cv::Mat& segMask,
                          const cv::Mat& contourMask, const cv::Rect& region, float* visible,
                          float* size, float* border) {
    // The masks hold 0 or 255, so the sums are 255 times the pixel counts and their ratio is the
    // visible share. Example: ratio 0.3 gives v = 0.3 / 0.45 ≈ 0.67, and anything above 0.45 gives
    // 1.
    const float s = static_cast<float>(cv::sum(refinedMask)[0]);
    const float t = static_cast<float>(cv::sum(contourMask)[0]);
    const float ratio = s / t;
    const float v = ratio > 0.45f ? 1.f : ratio / 0.45f;

    const int n = truncToInt(s / 255.f);
    // Example: n 4500 gives 0.75, while n 2400 gives 0.4, which is raised to the floor of 0.5.
    const float z = n > 6000 ? 1.f : std::max(static_cast<float>(n) / 6000.f, 0.5f);

    int left, right, top, bottom;
    // Columns come from the contour mask and rows from the segmentation mask, both in crop
    // coordinates. Adding region's offset moves them into the 640 by 480 eye image.
    GetLeftRightOfMask(contourMask, &left, &right);
    GetTopBottomOfMask(segMask, &top, &bottom);
    left += region.x;
    right += region.x;
    top += region.y;
    bottom += region.y;
    float b = 1.f;
    // A margin of at least 20 pixels on every side scores 1. Otherwise the nearest side's distance
    // over 20 is used: left 8 with the other sides far gives 0.4.
    if (!(left >= 20 && right <= IRIS_IMG_WIDTH - 21 && top >= 20 &&
          bottom <= IRIS_IMG_HEIGHT - 21)) {
        const int nearest = std::min(std::min(left, top), std::min(IRIS_IMG_WIDTH - 1 - right,
                                                                   IRIS_IMG_HEIGHT - 1 - bottom));
        b = static_cast<float>(nearest) / 20.f;
    }
    if (visible) *visible = v;
    if (size) *size = z;
    if (border) *border = b;
}

int irisQualityAccess(const cv::Mat& image, const cv::Mat& pupilMask, const cv::Mat& refinedMask,
                      const cv::Mat& ringMask, const cv::Mat& segMask, const cv::Mat& contourMask,
                      const OsiCircle& irisCircle, const OsiCircle& pupilCircle,
                      const cv::Rect& region, int* qualityOut) {
    int score = 0;
    // The last test requires a bright pixel under the pupil mask. Without one, nothing else is
    // judged and the score stays 0.
    if (!image.empty() && SameByteImage(image, image) && SameByteImage(pupilMask, image) &&
        SameByteImage(refinedMask, image) && SameByteImage(ringMask, image) &&
        SameByteImage(segMask, image) && SameByteImage(contourMask, image) &&
        quality::HasBrightPixel(image, pupilMask)) {
        float exposure, sharpness, reflection, visible, size, border;
        judgeClarity(image, pupilMask, refinedMask, irisCircle, pupilCircle, &exposure, &sharpness);
        judgeReflection(image, ringMask, &reflection);
        judgeValidIrisRegion(refinedMask, segMask, contourMask, region, &visible, &size, &border);
        // The six factors multiply, so any single factor near 0 pulls the whole score toward 0.
        score = quality::Score(sharpness * exposure * border * visible * size * reflection);
    }
    if (qualityOut) *qualityOut = score;
    // The return value is 0 whatever happens; the outcome is read only through qualityOut.
    return 0;
}

}  // namespace qzIrisAlg
