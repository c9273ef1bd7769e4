// Outer iris boundary by polar unwrapping and a closed Viterbi path.
#include "irisContour.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "anisotropicSmoothing.h"
#include "osiTrunc.h"
#include "polarContour.h"
#include "verticalGradients.h"
#include "viterbi.h"

namespace qzIrisAlg {

namespace {
constexpr float kPi = 3.1415927f;
// These are the smoothing settings that GetIrisCoarseContour4 passes to FindContourInMask.
constexpr int kSmoothingIterations = 80;
constexpr float kSmoothingLambda = 1.0f;
}  // namespace

std::vector<float> IrisAngleSchedule(float step) {
    std::vector<float> angles;
    auto append = [&](float degrees) { angles.push_back((degrees * kPi) / 180.0f); };
    // For step 1 this gives 2, 5, ..., 179 three apart, then 180 to 225 one apart, then 228, ...,
    // 312 three apart, then 315 to 359 one apart.
    float a = 0.0f + 2.0f * step;
    append(a);
    for (;;) {
        const float next = a + step;
        // A step that is zero, negative, NaN or too small to change a stops here. Reaching 360
        // degrees ends the turn.
        if (!(next > a) || next >= 360.0f) break;
        a = next;
        // Sparse over the upper half, often hidden by the lid, and under the lower lid;
        // dense over the lower-left and lower-right sectors, usually in clear view.
        if (a < 180.0f || (a > 225.0f && a < 315.0f)) {
            a = a + 2.0f * step;
        }
        append(a);
    }
    return angles;
}

std::vector<cv::Point> FindContourInMask(const cv::Mat& image, cv::Point centre,
                                         const std::vector<float>& angles, int rmin, int rmax,
                                         const cv::Mat& mask, int iterations, float lambda) {
    // The result starts as (0, 0) for each angle and is returned so when there is no angle.
    std::vector<cv::Point> contour(angles.size(), cv::Point(0, 0));
    if (angles.empty()) return contour;

    cv::Mat ring = UnwrapRing(image, centre, rmin, rmax, angles);
    ProcessAnisotropicSmoothing(ring, iterations, lambda);
    ComputeVerticalGradients(ring, ring);

    const cv::Mat ringMask = UnwrapRing(mask, centre, rmin, rmax, angles);
    // ring is copied first because it is zeroed before the copy back. Gradients outside the band
    // become 0, which keeps the path inside it.
    const cv::Mat kept = ring.clone();
    ring.setTo(0);
    kept.copyTo(ring, ringMask);

    // path gives one radius offset from rmin per angle, so point i lies at rmin + path[i] along
    // angles[i].
    std::vector<int> path;
    RunViterbi(ring, path);
    for (size_t i = 0; i < angles.size(); ++i) {
        contour[i] = ConvertPolarToCartesian(centre, rmin + path[i], angles[i]);
    }
    return contour;
}

void GetIrisCoarseContour4(const cv::Mat& image, const OsiCircle& iris, float step,
                           const cv::Point& centre, int& rmin, int& rmax,
                           std::vector<float>& angles, std::vector<cv::Point>& contour) {
    const int radius = iris.getRadius();
    cv::Mat band = cv::Mat::zeros(image.size(), CV_8UC1);
    // The circle drawn with thickness R / 4 is a ring about R / 8 either side of the radius. With
    // R 100 it covers radii of roughly 88 to 112.
    cv::circle(band, iris.getCenter(), radius, cv::Scalar(255), radius / 4, cv::LINE_8, 0);

    // The radius range is the nearest and farthest band pixel seen from centre, which need not be
    // the circle's centre.
    int nearest = image.rows * image.cols;
    int farthest = 0;
    for (int y = 0; y < band.rows; ++y) {
        const unsigned char* row = band.ptr<unsigned char>(y);
        for (int x = 0; x < band.cols; ++x) {
            if (row[x] != 255) continue;
            const int dx = x - centre.x;
            const int dy = y - centre.y;
            const int d2 = dx * dx + dy * dy;
            nearest = std::min(nearest, d2);
            farthest = std::max(farthest, d2);
        }
    }
    // Square roots are truncated, and high is never below low.
    const int low = truncToInt(std::sqrt(static_cast<double>(nearest)));
    const int high = std::max(low, truncToInt(std::sqrt(static_cast<double>(farthest))));

    std::vector<float> schedule = IrisAngleSchedule(step);
    std::vector<cv::Point> traced = FindContourInMask(image, centre, schedule, low, high, band,
                                                      kSmoothingIterations, kSmoothingLambda);
    // The outputs are written only after the trace, so the inputs stay readable until then.
    angles = std::move(schedule);
    contour = std::move(traced);
    rmin = low;
    rmax = high;
}

}  // namespace qzIrisAlg
