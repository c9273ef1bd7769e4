// Hair in a frame: a mass above a wavy hairline and loose strands over the forehead, the brows
// and the temples, in front of the face.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "face.h"

namespace tolvane {
namespace synth {

// Paints hair of amount 0 (none) .. 1 (a heavy fringe) into canvas (CV_32FC1, pixel (0, 0) at
// frame position origin); visible (canvas-sized, may be empty) loses what strands hide.
void PaintHair(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& face, float amount,
               uint64_t seed, cv::Mat& visible);

}  // namespace synth
}  // namespace tolvane
