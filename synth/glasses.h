// Eyeglasses in front of a face: the lenses dim and tint what lies behind them, the frame
// hides it, and the lenses reflect the illuminator as small spots and broad soft patches.
#pragma once

#include <opencv2/core.hpp>

#include "face.h"
#include "variety.h"

namespace tolvane {
namespace synth {

// Paints the glasses into canvas (CV_32FC1, canvas pixel (0, 0) at frame position origin).
// visible (may be empty) loses what the frame hides; reflection (may be empty) gains the
// reflections' saturated parts. Both are canvas-sized.
void PaintGlasses(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& face, const Glasses& gl,
                  cv::Mat& visible, cv::Mat& reflection);

}  // namespace synth
}  // namespace tolvane
