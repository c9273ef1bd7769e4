// Reflection mask (threshold, dilation, area filter) and Telea filling.
#include "fillWhiteHoles.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <vector>

#include "bwLabel.h"

namespace qzIrisAlg {

cv::Mat FillWhiteHoles4(cv::Mat const& image, cv::Mat& output, int kernelSide, int radius,
                        int maxArea) {
    cv::Mat mask;
    cv::threshold(image, mask, 180, 255, cv::THRESH_BINARY);
    cv::dilate(mask, mask,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kernelSide, kernelSide)));

    // The threshold output is freshly allocated, hence continuous, as the labelling needs.
    std::vector<int> labels(mask.total());
    const int count = BwLabel(mask.ptr<unsigned char>(0), labels.data(), mask.rows, mask.cols);
    removeLargeArea(mask, labels.data(), count, maxArea);

    cv::inpaint(image, mask, output, radius, cv::INPAINT_TELEA);
    return mask;
}

void FillWhiteHoles4WidthMask(cv::Mat const& image, cv::Mat& output, int radius,
                              cv::Mat const& mask) {
    cv::inpaint(image, mask, output, radius, cv::INPAINT_TELEA);
}

}  // namespace qzIrisAlg
