// Positive radial gradient of a polar image, stretched to 8 bits.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// destination = the vertical Sobel derivative of source (aperture 3, BORDER_REFLECT_101),
// negative values set to 0, stretched linearly so that its minimum maps to 0 and its
// maximum to 255 (CV_8U); all 0 when the derivative is constant. destination may be
// source. Rows of a polar image are radii, so this is dark-inside, bright-outside.
void ComputeVerticalGradients(const cv::Mat& source, cv::Mat& destination);

}  // namespace qzIrisAlg
