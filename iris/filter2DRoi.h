// Correlation with a kernel evaluated only on a rectangle of the image.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// Writes into output (region.height x region.width, the given depth) the response of
// cv::filter2D (correlation, anchor at the kernel centre, BORDER_REFLECT_101) at the
// region's pixels. For an odd-sized kernel it equals the region of the whole filtered
// image; the region may reach outside the image, whose reflected extension is then used.
// Copies the image only when the kernel margin leaves it. Re-entrant.
void filter2DRoiOCV(cv::Mat const& source, cv::Rect_<int> const& region, cv::Mat const& kernel,
                    cv::Mat& output, int depth);

}  // namespace qzIrisAlg
