// Small float-image helpers shared by the texture, face and eye painters.
#pragma once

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

// Bilinear sample of a CV_32FC1 image at (x, y), wrapping columns and clamping rows.
float SampleWrap(const cv::Mat& img, float x, float y);

// Resamples a wrapped low-resolution field to size (bilinear, pixel centres aligned).
cv::Mat UpsampleWrap(const cv::Mat& low, cv::Size size);

inline float Smoothstep(float e0, float e1, float x) {
    float t = (x - e0) / (e1 - e0);
    t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    return t * t * (3.f - 2.f * t);
}

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sub-pixel atan2 good to about 1e-5 radians, several times faster than std::atan2.
float FastAtan2(float y, float x);

}  // namespace synth
}  // namespace tolvane
