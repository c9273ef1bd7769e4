// Region-restricted filter2D: pad by reflection only where the kernel margin leaves the image.
#include "filter2DRoi.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace qzIrisAlg {

void filter2DRoiOCV(cv::Mat const& source, cv::Rect_<int> const& region, cv::Mat const& kernel,
                    cv::Mat& output, int depth) {
    // Kernel half widths, the margin that filter2D reads around each output pixel. A 9 by 65
    // kernel gives hx 32 and hy 4, so a region at row 1 needs top 3.
    const int hx = (kernel.cols - 1) / 2;
    const int hy = (kernel.rows - 1) / 2;
    const int top = std::max(0, hy - region.y);
    const int bottom = std::max(0, region.y + region.height + hy - source.rows);
    const int left = std::max(0, hx - region.x);
    const int right = std::max(0, region.x + region.width + hx - source.cols);

    cv::Mat padded;
    cv::Rect_<int> r = region;
    // Only then is the image copied with reflected borders. The region shifts by the left and top
    // padding so it still names the same pixels.
    if (top > 0 || bottom > 0 || left > 0 || right > 0) {
        cv::copyMakeBorder(source, padded, top, bottom, left, right, cv::BORDER_REFLECT_101);
        r.x += left;
        r.y += top;
    } else {
        padded = source;
    }

    // The region with its margins is cloned, so filter2D's own border handling reaches only margin
    // outputs, which the last step drops.
    const cv::Mat piece =
        padded(cv::Rect(r.x - hx, r.y - hy, r.width + 2 * hx, r.height + 2 * hy)).clone();
    cv::Mat filtered;
    cv::filter2D(piece, filtered, depth, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    output = filtered(cv::Rect(hx, hy, region.width, region.height)).clone();
}

}  // namespace qzIrisAlg
