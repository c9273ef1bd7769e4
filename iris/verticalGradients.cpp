// Radial gradient for the contour search.
#include "verticalGradients.h"

#include <opencv2/imgproc.hpp>

namespace qzIrisAlg {

void ComputeVerticalGradients(const cv::Mat& source, cv::Mat& destination) {
    cv::Mat g;
    cv::Sobel(source, g, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
    // A threshold of 0 with TOZERO keeps the positive derivatives and zeroes the rest.
    cv::threshold(g, g, 0, 0, cv::THRESH_TOZERO);
    double low = 0.0;
    double high = 0.0;
    cv::minMaxLoc(g, &low, &high);
    // A constant result would divide by zero in the stretch below.
    if (high == low) {
        destination = cv::Mat::zeros(g.size(), CV_8U);
        return;
    }
    const double range = high - low;
    // Here low is at least 0; for example, low 0 and high 510 scale by 0.5.
    cv::convertScaleAbs(g, destination, 255.0 / range, -255.0 * low / range);
}

}  // namespace qzIrisAlg
