// Tracing of the outer iris boundary: unwrap a ring around the coarse iris circle, smooth
// it, take the positive radial gradient and follow the strongest closed path.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "osiCircle.h"

namespace qzIrisAlg {

// The iris sampling angles for a step of s degrees (radians out): 3 s apart over the
// upper half and the bottom sector 225..315 degrees, s apart over 180..225 and 315..360
// degrees; the first at 2 s. A step that makes no progress gives the first angle only.
std::vector<float> IrisAngleSchedule(float step);

// One contour point per angle: the strongest radial rise (dark inside, bright outside) of
// image within rmin..rmax from centre, where mask (CV_8U, image size) is set, traced as a
// closed path whose radius changes by at most one pixel between neighbouring angles. The
// polar image is smoothed with ProcessAnisotropicSmoothing(iterations, lambda) first.
std::vector<cv::Point> FindContourInMask(const cv::Mat& image, cv::Point centre,
                                         const std::vector<float>& angles, int rmin, int rmax,
                                         const cv::Mat& mask, int iterations, float lambda);

// Traces the outer iris boundary of image (CV_8UC1) seen from centre, inside the band of
// thickness R / 4 around the iris circle (centre ci, radius R). step is in degrees. Writes
// the radius range searched into rmin and rmax, and replaces angles and contour.
void GetIrisCoarseContour4(const cv::Mat& image, const OsiCircle& iris, float step,
                           const cv::Point& centre, int& rmin, int& rmax,
                           std::vector<float>& angles, std::vector<cv::Point>& contour);

}  // namespace qzIrisAlg
