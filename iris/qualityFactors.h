// The factors shared by the fast and the full quality score.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {
namespace quality {

// At least one pixel above 200 under the mask.
bool HasBrightPixel(const cv::Mat& image, const cv::Mat& mask);
// Integer part of the mean grey under the mask.
int MeanGrey(const cv::Mat& image, const cv::Mat& mask);
// Pupil darkness from its mean grey F: 1 up to 39, falling to 0 at 100.
float PupilExposure(int f);
// Iris brightness from its mean grey K: 0 up to 9, 1 from 60 to 139, 0 from 200.
float IrisBrightness(int k);
// Mean absolute mixed second derivative over the ring, times 0.18, clamped to [0, 1].
float Sharpness(const cv::Mat& image, const cv::Mat& ring);
// 1 - c (bright ring pixels) / (ring pixels), clamped to [low, 1].
float Glints(const cv::Mat& image, const cv::Mat& ring, int c, float low);
// The product of the factors (already multiplied in order) as a score from 0 to 100.
int Score(float product);

}  // namespace quality
}  // namespace qzIrisAlg
