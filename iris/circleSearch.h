// Pupil and iris circle searches on the reduced working image: gradient directions on
// arcs plus a grey-level term, over candidate centres in a small region.
#pragma once

#include <opencv2/core.hpp>

#include "circleScore.h"
#include "osiCircle.h"

namespace qzIrisAlg {

// Radii DetectPupil4 scores for diameters dmin..dmax: first ceil(dmin / 2) - 1, last
// floor(dmax / 2) - 1.
RadiusRange PupilSearchRadii(int dmin, int dmax);

// Radii DetectIrisFast3 scores for radii rmin..rmax: rmin to rmax - 1.
RadiusRange IrisSearchRadii(int rmin, int rmax);

// Pupil search: image (CV_8UC1), its unit gradients ux, uy (CV_32FC1), pupil diameters
// dmin..dmax in pixels, candidate centres in region (may reach outside the image, which is
// then seen reflected). Scores the arc from -69 to 249 degrees (all but the top 42 degrees)
// plus the darkness of the disc without its top cap. Always sets pupil: the region's
// centre with the first radius when nothing scores above 0. Re-entrant.
void DetectPupil4(cv::Mat const& image, cv::Mat const& ux, cv::Mat const& uy, int dmin, int dmax,
                  cv::Rect_<int> const& region, OsiCircle& pupil);

// Iris search: radii rmin..rmax - 1, centres within shift of centre in x and y. Scores the
// left and right 58-degree sectors plus the brightness just outside them. Always sets
// iris: centre with radius rmin when nothing scores above 0. Re-entrant.
void DetectIrisFast3(cv::Mat const& image, cv::Mat const& ux, cv::Mat const& uy, int rmin, int rmax,
                     cv::Point_<int> const& centre, int shift, OsiCircle& iris);

}  // namespace qzIrisAlg
