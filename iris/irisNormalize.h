// Rubber-sheet normalisation: the iris ring between the pupil and the iris contour unrolled onto
// a 64 by 512 rectangle (rows from the pupil outwards, columns around the eye).
#pragma once

#include <opencv2/core.hpp>
#include <vector>

constexpr int NORM_IRIS_HEIGHT = 64;
constexpr int NORM_IRIS_WIDTH = 512;

namespace qzIrisAlg {

// The point of a closed contour at angle theta (radians), interpolated linearly between its
// neighbouring points, across 2 pi between the last and the first. angles: ascending, from 0 to
// below 2 pi, one per point. An empty contour, or fewer points than angles, gives (0, 0).
cv::Point Interpolate(const std::vector<cv::Point>& points, const std::vector<float>& angles,
                      float theta);

// Fills dst (64 by 512 CV_8UC1, sharing the caller's pixels) from src (CV_8UC1): column i at angle
// 2 pi i / 512, row j at j / 64 of the way from the pupil to the iris contour, each sample the
// source pixel at the truncated position, 0 outside src. Any other dst is left alone; an empty or
// malformed contour gives an all-zero dst.
void NormalizeFromContour(const cv::Mat& src, cv::Mat dst, const std::vector<float>& pupilAngles,
                          const std::vector<float>& irisAngles,
                          const std::vector<cv::Point>& pupilPoints,
                          const std::vector<cv::Point>& irisPoints);

// The image into normImage and the mask into normMask with the same sampling. Stateless,
// thread-safe.
void IrisNormalize(const cv::Mat& image, const cv::Mat& mask, const std::vector<float>& pupilAngles,
                   const std::vector<cv::Point>& pupilPoints, const std::vector<float>& irisAngles,
                   const std::vector<cv::Point>& irisPoints, cv::Mat& normImage, cv::Mat& normMask);

}  // namespace qzIrisAlg
