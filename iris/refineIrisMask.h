// Refinement of the iris ring mask: removes the outlying grey regions connected to the ring's
// boundary (eyelids, lashes) and the reflections.
#pragma once

#include <opencv2/core.hpp>

#include "osiCircle.h"

namespace qzIrisAlg {

// image, ringMask, reflectionMask: CV_8UC1 of one size (masks 0 or 255); pupilMask is not read;
// circles in the same pixels. Returns 0 with refinedMask written, or -7 with refinedMask untouched
// when the ring holds fewer than 3000 pixels (or the inputs do not fit together). Stateless.
int RefineIrisMask1(const cv::Mat& image, const cv::Mat& ringMask, const cv::Mat& pupilMask,
                    const cv::Mat& reflectionMask, const OsiCircle& pupilCircle,
                    const OsiCircle& irisCircle, cv::Mat& refinedMask);

// Steps of the refinement, for its tests.
// Size k of the elliptical k x k erosion of the statistics mask: (ir - pr) / 6 when ir - pr > 17,
// else 3.
int RefineErosionSize(int irisRadius, int pupilRadius);
// The ring eroded by k, without the rows down to half a pupil radius above the pupil centre.
cv::Mat RefineStatisticsMask(const cv::Mat& ringMask, const OsiCircle& pupilCircle,
                             const OsiCircle& irisCircle);

}  // namespace qzIrisAlg
