// Morphological reconstruction by dilation.
#include "reconstructMarker.h"

#include <opencv2/imgproc.hpp>

namespace qzIrisAlg {

void ReconstructMarkerByMask(const cv::Mat& marker, const cv::Mat& mask, cv::Mat& output) {
    if (marker.type() != CV_8UC1 || mask.type() != CV_8UC1 || marker.size() != mask.size()) {
        output = cv::Mat::zeros(mask.size(), CV_8UC1);
        return;
    }
    cv::Mat out = marker.clone();
    const cv::Mat limit = mask.clone();  // the output may be the mask
    cv::Mat changed = mask.clone();
    const cv::Mat cross =
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3), cv::Point(1, 1));
    while (cv::sum(changed)[0] != 0) {
        changed = out.clone();
        cv::dilate(out, out, cross, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
        cv::min(out, limit, out);
        cv::absdiff(out, changed, changed);
    }
    // Without a single pass the marker would come back unlimited; the result always lies within
    // the mask (a no-op after any pass).
    cv::min(out, limit, out);
    out.copyTo(output);
}

}  // namespace qzIrisAlg
