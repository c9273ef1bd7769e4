// Rubber-sheet normalisation of the iris ring.
#include "irisNormalize.h"

#include <algorithm>
#include <cmath>

#include "osiTrunc.h"

namespace qzIrisAlg {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// A contour needs at least one angle and a point for each. Points beyond the angles are ignored.
bool ContourUsable(const std::vector<cv::Point>& points, const std::vector<float>& angles) {
    return !angles.empty() && points.size() >= angles.size();
}

}  // namespace

cv::Point Interpolate(const std::vector<cv::Point>& points, const std::vector<float>& angles,
                      float theta) {
    // A NaN angle would give NaN coordinates, which convert to 0.
    if (!ContourUsable(points, angles) || std::isnan(theta)) return cv::Point(0, 0);
    const size_t n = angles.size();
    size_t i, j;
    float t;
    // Before the first angle, interpolation runs from the last point, with its angle moved down by
    // 2 pi, to the first. With angles from 0.1 to 6.2 and theta 0.05, last is -0.0832 and t =
    // 0.1332 / 0.1832, about 0.73.
    if (theta < angles[0]) {
        i = n - 1;
        j = 0;
        const float last = angles[n - 1] - kTwoPi;
        t = (theta - last) / (angles[0] - last);
    } else if (theta >= angles[n - 1]) {
        i = n - 1;
        j = 0;
        t = (theta - angles[n - 1]) / (angles[0] + kTwoPi - angles[n - 1]);
    } else {
        // The first index from 1 on whose angle exceeds theta (the angles ascend).
        j = static_cast<size_t>(std::upper_bound(angles.begin() + 1, angles.end() - 1, theta) -
                                angles.begin());
        i = j - 1;
        t = (theta - angles[i]) / (angles[j] - angles[i]);
    }
    // One rounding for (1 - t) x_i + the already rounded product t x_j.
    const float x =
        std::fma(1.f - t, static_cast<float>(points[i].x), t * static_cast<float>(points[j].x));
    const float y =
        std::fma(1.f - t, static_cast<float>(points[i].y), t * static_cast<float>(points[j].y));
    // std::round sends halves away from zero before the conversion.
    return cv::Point(truncToInt(std::round(x)), truncToInt(std::round(y)));
}

void NormalizeFromContour(const cv::Mat& src, cv::Mat dst, const std::vector<float>& pupilAngles,
                          const std::vector<float>& irisAngles,
                          const std::vector<cv::Point>& pupilPoints,
                          const std::vector<cv::Point>& irisPoints) {
    // dst is a header passed by value, so writes reach the caller's pixels. A dst of the wrong
    // size or type stays untouched.
    if (dst.type() != CV_8UC1 || dst.rows != NORM_IRIS_HEIGHT || dst.cols != NORM_IRIS_WIDTH)
        return;
    // Zeroing first leaves 0 at every sample that falls outside src.
    dst.setTo(0);
    if (src.type() != CV_8UC1 || !ContourUsable(pupilPoints, pupilAngles) ||
        !ContourUsable(irisPoints, irisAngles)) {
        return;
    }
    for (int i = 0; i < NORM_IRIS_WIDTH; ++i) {
        // Column 128 lies at pi / 2 and column 256 at pi.
        const float theta = (static_cast<float>(i) / NORM_IRIS_WIDTH) * 2 * kPi;
        const cv::Point p = Interpolate(pupilPoints, pupilAngles, theta);
        const cv::Point q = Interpolate(irisPoints, irisAngles, theta);
        for (int j = 0; j < NORM_IRIS_HEIGHT; ++j) {
            // d runs from 0 to 63 / 64, so row 0 is on the pupil contour and the iris contour
            // itself is never sampled.
            const float d = static_cast<float>(j) / NORM_IRIS_HEIGHT;
            const float fx =
                std::fma(1.f - d, static_cast<float>(p.x), d * static_cast<float>(q.x));
            // Here the pupil term is the one rounded before the add, unlike x. Changing either
            // pairing can move a truncated sample by a pixel.
            const float fy =
                std::fma(d, static_cast<float>(q.y), (1.f - d) * static_cast<float>(p.y));
            const int x = truncToInt(fx);
            const int y = truncToInt(fy);
            if (x >= 0 && x < src.cols && y >= 0 && y < src.rows)
                dst.at<uint8_t>(j, i) = src.at<uint8_t>(y, x);
        }
    }
}

void IrisNormalize(const cv::Mat& image, const cv::Mat& mask, const std::vector<float>& pupilAngles,
                   const std::vector<cv::Point>& pupilPoints, const std::vector<float>& irisAngles,
                   const std::vector<cv::Point>& irisPoints, cv::Mat& normImage,
                   cv::Mat& normMask) {
    // The mask goes through the same nearest-pixel sampling, so its values stay 0 or 255 and line
    // up with the image.
    NormalizeFromContour(image, normImage, pupilAngles, irisAngles, pupilPoints, irisPoints);
    NormalizeFromContour(mask, normMask, pupilAngles, irisAngles, pupilPoints, irisPoints);
}

}  // namespace qzIrisAlg
