// Contour filling and point drawing.
#include "drawContour.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace qzIrisAlg {

void DrawContour(cv::Mat& image, const std::vector<cv::Point>& contour, const cv::Scalar& colour,
                 int thickness) {
    if (contour.empty()) return;
    // A negative thickness fills the polygon through the points as one convex shape; the points
    // are not clamped there, because cv::fillConvexPoly clips them.
    if (thickness < 0) {
        const std::vector<cv::Point> points(contour.begin(), contour.end());
        cv::fillConvexPoly(image, points.data(), static_cast<int>(points.size()), colour,
                           cv::LINE_8, 0);
        return;
    }
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    if (mask.empty()) return;
    for (const cv::Point& p : contour) {
        const int x = std::clamp(p.x, 0, image.cols - 1);
        const int y = std::clamp(p.y, 0, image.rows - 1);
        mask.at<unsigned char>(y, x) = 255;
    }
    // Thickness 0 and 1 mark just the points; each further unit adds one dilation, so thickness 3
    // grows each point by two pixels.
    if (thickness > 1) {
        cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)),
                   cv::Point(-1, -1), thickness - 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
    }
    image.setTo(colour, mask);
}

}  // namespace qzIrisAlg
