// The factors shared by the fast and the full quality score.
#include "qualityFactors.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "osiTrunc.h"

namespace qzIrisAlg {
namespace quality {

namespace {

// THRESH_BINARY sets 255 only for values strictly above 200. The AND then keeps them only where
// the mask is set.
cv::Mat BrightUnder(const cv::Mat& image, const cv::Mat& mask) {
    cv::Mat bright;
    cv::threshold(image, bright, 200, 255, cv::THRESH_BINARY);
    cv::bitwise_and(bright, mask, bright);
    return bright;
}

}  // namespace

bool HasBrightPixel(const cv::Mat& image, const cv::Mat& mask) {
    // The sum is nonzero exactly when some bright pixel lies under a nonzero mask byte.
    return truncToInt(cv::sum(BrightUnder(image, mask))[0]) != 0;
}

int MeanGrey(const cv::Mat& image, const cv::Mat& mask) {
    return truncToInt(cv::mean(image, mask)[0]);
}

float PupilExposure(int f) {
    if (f <= 39) return 1.f;
    // Linear between the bends: f = 70 gives 30 / 60 = 0.5.
    if (f <= 99) return static_cast<float>(100 - f) / 60.f;
    return 0.f;
}

float IrisBrightness(int k) {
    if (k <= 9) return 0.f;
    // k = 30 gives 0.5; on the falling side, k = 170 gives 30 / 60 = 0.5.
    if (k <= 59) return static_cast<float>(k) / 60.f;
    if (k <= 139) return 1.f;
    if (k <= 199) return static_cast<float>(200 - k) / 60.f;
    return 0.f;
}

float Sharpness(const cv::Mat& image, const cv::Mat& ring) {
    cv::Mat d;
    // dx = dy = 1 takes the mixed derivative. 16-bit signed output keeps negative responses for
    // abs.
    cv::Sobel(image, d, CV_16S, 1, 1, 3, 1, 0, cv::BORDER_DEFAULT);
    const cv::Mat a = cv::abs(d);
    const double m = static_cast<float>(cv::mean(a, ring)[0]);
    // Example: a mean of 5 gives 0.9; any mean of about 5.56 or more reaches 1.
    return static_cast<float>(std::min(1.0, std::max(0.0, m * 0.18)));
}

float Glints(const cv::Mat& image, const cv::Mat& ring, int c, float low) {
    const int n = truncToInt(cv::sum(BrightUnder(image, ring))[0]);
    // Returning early also avoids dividing when nothing is bright.
    if (n == 0) return 1.f;
    const double area = cv::sum(ring)[0];
    // With 0/255 images the 255 factors in n and area cancel. Example: c = 10 with 20 bright
    // pixels in a 4000-pixel ring gives 1 - 0.05 = 0.95.
    const float share = static_cast<float>(static_cast<int64_t>(c) * n) / static_cast<float>(area);
    const double v = 1.0 - share;
    return static_cast<float>(std::min(1.0, std::max(static_cast<double>(low), v)));
}

int Score(float product) {
    const float percent = product * 100.f;
    // Adding 0.5 before truncating rounds half up: 0.876 becomes 87.6, then 88.1, then 88.
    return std::min(100, std::max(0, truncToInt(static_cast<double>(percent) + 0.5)));
}

}  // namespace quality
}  // namespace qzIrisAlg
