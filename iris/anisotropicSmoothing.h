// Edge-preserving diffusion of a polar image before its radial gradient is taken.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// Smooths image (CV_8UC1) in place with iterations red-black sweeps of a diffusion whose
// conductance between values a and c is min(a, c) / |a - c| (min(a, c) when |a - c| <= 1),
// weighted by lambda. The border cells take the values of their inner neighbours; an
// image of fewer than three rows or columns becomes all 0. Another type throws cv::Exception.
// Re-entrant.
void ProcessAnisotropicSmoothing(cv::Mat& image, int iterations, float lambda);

}  // namespace qzIrisAlg
