// Refinement of the coarse pupil circle on the full-resolution iris crop.
#pragma once

#include <opencv2/core.hpp>

#include "osiCircle.h"

namespace qzIrisAlg {

// The search windows for a coarse radius r: radii rmin..rmax - 1 are scored (rmin at
// least 20, rmax at most 80), centres within e of the coarse centre, in a sub-crop
// margin pixels wider than the circle on each side.
struct PupilRefineWindow {
    int rmin;
    int rmax;
    int e;
    int margin;
};
PupilRefineWindow PupilRefineWindowFor(int radius);

// Replaces circle (crop pixels) by the best circle whose outward gradient alignment over
// all but the top 42 degrees is highest, with the centre moved by at most 15 % of the
// radius and the radius within 85 % to 115 % of it (clipped to 20..80). A circle that
// scores nowhere above 0 keeps its centre and gets radius rmin. image is CV_8UC1 and the
// circle's centre must lie inside it. Re-entrant.
void RefinePupilCircle(cv::Mat const& image, OsiCircle& circle);

}  // namespace qzIrisAlg
