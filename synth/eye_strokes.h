// Thin curved strokes of an eye: lashes, sclera vessels and skin folds, drawn as coverage
// masks (0..255) of a canvas region.
#pragma once

#include <opencv2/core.hpp>

#include "eye_lids.h"

namespace tolvane {
namespace synth {

// Upper and lower lashes of the eye into two masks of the region roi (canvas pixels).
void DrawLashes(const EyeGeometry& g, const Lids& lids, const Frame& fr, cv::Rect roi,
                cv::Mat& upper_mask, cv::Mat& lower_mask);

// Vessels of the sclera: thin sharp ones and broad faint ones, grey meaning their depth.
void DrawVessels(const EyeGeometry& g, const Lids& lids, const Frame& fr, cv::Rect roi,
                 cv::Mat& mask);

// Fine skin folds under the lower lid and beside the outer corner.
void DrawWrinkles(const EyeGeometry& g, const Lids& lids, const Frame& fr, cv::Rect roi,
                  cv::Mat& mask);

}  // namespace synth
}  // namespace tolvane
