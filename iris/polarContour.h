// Polar sampling around a centre: polar points, circle contours, clamping, ring unwrapping.
// Angles are radians, 0 to the right, growing counter-clockwise on screen (y grows down).
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "osiCircle.h"

namespace qzIrisAlg {

// (trunc(cx + r cos a), trunc(cy - r sin a)), formed in single precision, toward zero.
cv::Point ConvertPolarToCartesian(const cv::Point& centre, int radius, float angle);

// Samples the circle every step degrees from 0 while below 360 (step 0.703125 gives 512
// points); replaces angles (radians) and contour. A step that makes no progress (0,
// negative, not a number) gives the single sample at angle 0.
void GetAccurateContourByCircle(const OsiCircle& circle, float step, std::vector<float>& angles,
                                std::vector<cv::Point>& contour);

// Clamps every x into [0, maxX] and every y into [0, maxY], both bounds included.
void ClampContour(std::vector<cv::Point>& contour, int maxX, int maxY);

// The ring rmin..rmax around centre as a polar image: row j is radius rmin + j, column i
// is angles[i]; nearest pixel, 0 outside the image; the type of image. rmax >= rmin.
cv::Mat UnwrapRing(const cv::Mat& image, cv::Point centre, int rmin, int rmax,
                   const std::vector<float>& angles);

}  // namespace qzIrisAlg
