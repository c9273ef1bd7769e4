// Morphological reconstruction by dilation.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// The marker dilated with the 3 x 3 cross again and again, each time limited to the mask, until
// nothing changes: the parts of the mask connected to the marker. marker and mask CV_8UC1 of one
// size; output may be the mask itself. An all-zero mask gives an all-zero output.
void ReconstructMarkerByMask(const cv::Mat& marker, const cv::Mat& mask, cv::Mat& output);

}  // namespace qzIrisAlg
