// Small float-image helpers shared by the texture, face and eye painters.
#pragma once

#include <cmath>
#include <opencv2/core.hpp>

#include "rng.h"

namespace tolvane {
namespace synth {

// Fills a CV_32FC1 image with roughly standard-normal values (a sum of four uniform bytes),
// cheap enough for whole frames.
void FillNoise(cv::Mat& dst, Rng& rng);

// Gaussian blur of a CV_32FC1 image that wraps around horizontally (angles) and mirrors
// vertically.
cv::Mat BlurWrap(const cv::Mat& src, double sigma_x, double sigma_y);

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Bilinear sample of a CV_32FC1 image at (x, y), wrapping columns and clamping rows.
inline float SampleWrap(const cv::Mat& img, float x, float y) {
    const int cols = img.cols;
    const float fc = static_cast<float>(cols);
    x -= fc * std::floor(x / fc);
    y = Clamp(y, 0.f, static_cast<float>(img.rows - 1));
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    if (x0 >= cols) x0 = cols - 1;
    const float ax = x - x0, ay = y - y0;
    const int x1 = x0 + 1 == cols ? 0 : x0 + 1;
    const int y1 = y0 + 1 < img.rows ? y0 + 1 : y0;
    const float* r0 = img.ptr<float>(y0);
    const float* r1 = img.ptr<float>(y1);
    const float top = r0[x0] + ax * (r0[x1] - r0[x0]);
    const float bottom = r1[x0] + ax * (r1[x1] - r1[x0]);
    return top + ay * (bottom - top);
}

// Enlarges a wrapped low-resolution field by whole factors to size (bilinear, pixel centres
// aligned).
cv::Mat UpsampleWrap(const cv::Mat& low, cv::Size size);

inline float Smoothstep(float e0, float e1, float x) {
    float t = (x - e0) / (e1 - e0);
    t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    return t * t * (3.f - 2.f * t);
}

// Sub-pixel atan2 good to about 1e-5 radians, several times faster than std::atan2.
float FastAtan2(float y, float x);

}  // namespace synth
}  // namespace tolvane
