// Refinement of the iris ring mask.
#include "refineIrisMask.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "osiTrunc.h"
#include "reconstructMarker.h"

namespace qzIrisAlg {

namespace {

constexpr int kMinRingPixels = 3000;
constexpr int kTooSmall = -7;

bool SameByteImage(const cv::Mat& m, const cv::Mat& like) {
    return m.type() == CV_8UC1 && m.size() == like.size();
}

}  // namespace

// Example: radii 100 and 40 give width 60 and k = 10; a width of 17 or less gives 3.
int RefineErosionSize(int irisRadius, int pupilRadius) {
    const int width = irisRadius - pupilRadius;
    return width > 17 ? width / 6 : 3;
}

cv::Mat RefineStatisticsMask(const cv::Mat& ringMask, const OsiCircle& pupilCircle,
                             const OsiCircle& irisCircle) {
    // Statistics from the slightly eroded ring below the line half a pupil radius above the
    // centre, where lids and lashes rarely reach.
    const int k = RefineErosionSize(irisCircle.getRadius(), pupilCircle.getRadius());
    cv::Mat stats;
    cv::erode(ringMask, stats, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    // Rows 0 through lastRow are zeroed. Example: pupil centre y 200 with radius 40 clears rows 0
    // to 180.
    const int lastRow = pupilCircle.getCenter().y - pupilCircle.getRadius() / 2;
    cv::rectangle(stats, cv::Point(0, 0), cv::Point(stats.cols - 1, lastRow), cv::Scalar(0), -1,
                  cv::LINE_8);
    return stats;
}

int RefineIrisMask1(const cv::Mat& image, const cv::Mat& ringMask, const cv::Mat& /*pupilMask*/,
                    const cv::Mat& reflectionMask, const OsiCircle& pupilCircle,
                    const OsiCircle& irisCircle, cv::Mat& refinedMask) {
    // Comparing image with itself checks only that it is CV_8UC1; the masks must also match its
    // size.
    if (image.empty() || !SameByteImage(image, image) || !SameByteImage(ringMask, image) ||
        !SameByteImage(reflectionMask, image)) {
        return kTooSmall;
    }
    // Masks hold 0 or 255, so dividing the sum by 255 counts ring pixels.
    const int n = truncToInt(cv::sum(ringMask)[0] / 255.0);
    if (n < kMinRingPixels) return kTooSmall;

    const cv::Mat stats = RefineStatisticsMask(ringMask, pupilCircle, irisCircle);

    const double mu = cv::mean(image, stats)[0];
    cv::Mat dev;
    image.convertTo(dev, CV_32F);
    // The subtraction is applied only under stats. The variance that follows is averaged over the
    // same mask, so other pixels do not matter.
    cv::subtract(dev, cv::Scalar(mu), dev, stats);
    cv::multiply(dev, dev, dev);
    const double sigma = std::sqrt(cv::mean(dev, stats)[0]);

    cv::Mat outliers;
    cv::absdiff(image, cv::Scalar(mu), outliers);
    // Marks pixels farther than 2.35 sigma from the mean. Example: mu 100 and sigma 10 flag grey
    // values outside 76.5 to 123.5.
    cv::threshold(outliers, outliers, 2.35 * sigma, 255, cv::THRESH_BINARY);
    cv::bitwise_and(outliers, ringMask, outliers);

    cv::Mat band;
    // The gradient (dilation minus erosion) marks the ring's inner and outer border.
    // Reconstruction then keeps only outlier regions connected to that border, so isolated
    // outliers inside the ring stay part of the ring.
    cv::morphologyEx(ringMask, band, cv::MORPH_GRADIENT,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3), cv::Point(1, 1)),
                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    ReconstructMarkerByMask(band, outliers, outliers);

    cv::Mat refined;
    // The reconstruction lies within the outliers, which lie within the ring, so the XOR removes
    // them. On 0/255 masks, refined AND (refined XOR reflections) drops reflection pixels and adds
    // none from outside the ring.
    cv::bitwise_xor(ringMask, outliers, refined);
    cv::Mat withoutReflections;
    cv::bitwise_xor(refined, reflectionMask, withoutReflections);
    cv::bitwise_and(refined, withoutReflections, refined);
    refinedMask = refined;
    return 0;
}

}  // namespace qzIrisAlg
