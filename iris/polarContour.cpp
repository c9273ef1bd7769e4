// Polar points and the polar unwrapping of a ring.
#include "polarContour.h"

#include <cmath>
#include <cstring>

#include "osiTrunc.h"

namespace qzIrisAlg {

namespace {
constexpr float kPi = 3.1415927f;
}

// y is subtracted because image rows grow downward. Truncation goes toward zero, so -2.7 becomes
// -2. Example: centre (10,10), radius 5, angle 0 gives (15,10).
cv::Point ConvertPolarToCartesian(const cv::Point& centre, int radius, float angle) {
    float s = 0.0f;
    float c = 0.0f;
    ::sincosf(angle, &s, &c);
    const float x = static_cast<float>(centre.x) + static_cast<float>(radius) * c;
    const float y = static_cast<float>(centre.y) - static_cast<float>(radius) * s;
    return cv::Point(truncToInt(x), truncToInt(y));
}

void GetAccurateContourByCircle(const OsiCircle& circle, float step, std::vector<float>& angles,
                                std::vector<cv::Point>& contour) {
    std::vector<float> a;
    float d = 0.0f;
    // The sample is pushed before the test, so angle 0 is always present. The loop stops when the
    // step no longer increases d (zero, negative, not a number or too small) or would reach 360.
    // Example: step 90 gives 0, 90, 180, 270.
    for (;;) {
        a.push_back((d * kPi) / 180.0f);
        const float next = d + step;
        if (!(next > d) || !(next < 360.0f)) break;
        d = next;
    }
    std::vector<cv::Point> points;
    points.reserve(a.size());
    for (float angle : a) {
        points.push_back(ConvertPolarToCartesian(circle.getCenter(), circle.getRadius(), angle));
    }
    // Both outputs are replaced only after the samples and points are complete.
    angles = std::move(a);
    contour = std::move(points);
}

void ClampContour(std::vector<cv::Point>& contour, int maxX, int maxY) {
    for (cv::Point& p : contour) {
        p.x = p.x < 0 ? 0 : (p.x > maxX ? maxX : p.x);
        p.y = p.y < 0 ? 0 : (p.y > maxY ? maxY : p.y);
    }
}

// Example: rmin 10, rmax 12 gives 3 rows. Each pixel copies elemSize bytes, so every channel is
// taken. Points outside the image keep the zero from Mat::zeros.
cv::Mat UnwrapRing(const cv::Mat& image, cv::Point centre, int rmin, int rmax,
                   const std::vector<float>& angles) {
    const int rows = rmax - rmin + 1;
    const int cols = static_cast<int>(angles.size());
    cv::Mat ring = cv::Mat::zeros(rows, cols, image.type());
    const size_t bytes = image.elemSize();
    for (int j = 0; j < rows; ++j) {
        unsigned char* out = ring.ptr<unsigned char>(j);
        for (int i = 0; i < cols; ++i) {
            const cv::Point p = ConvertPolarToCartesian(centre, rmin + j, angles[i]);
            if (p.x >= 0 && p.x < image.cols && p.y >= 0 && p.y < image.rows) {
                std::memcpy(out + i * bytes, image.ptr<unsigned char>(p.y) + p.x * bytes, bytes);
            }
        }
    }
    return ring;
}

}  // namespace qzIrisAlg
