// Drawing of a traced contour into a mask or image.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace qzIrisAlg {

// thickness < 0: fills the contour with cv::fillConvexPoly (8-connected, clipped to the
// image). thickness >= 0: sets the contour points (clamped into the image), grown by
// thickness - 1 dilations with a 3 x 3 ellipse, to colour. An empty contour draws nothing.
void DrawContour(cv::Mat& image, const std::vector<cv::Point>& contour, const cv::Scalar& colour,
                 int thickness);

}  // namespace qzIrisAlg
