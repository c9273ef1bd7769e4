// The fast quality score, from the coarse pupil circle and the iris box width, before the iris
// boundary is searched.
#include <opencv2/imgproc.hpp>

#include "irisQuality.h"
#include "osiTrunc.h"
#include "qualityFactors.h"

namespace qzIrisAlg {

namespace {

int FastScore(const cv::Mat& image, const cv::Rect& irisBox, const OsiCircle& pupil) {
    if (image.empty() || image.type() != CV_8UC1) return 0;
    const int cx = pupil.getCenter().x;
    const int cy = pupil.getCenter().y;
    const int r = pupil.getRadius();

    // Outer radius of the judged ring: three sevenths of the box width, at least r / 0.65.
    const int d = 6 * irisBox.width / 14;
    const float minOuter = static_cast<float>(r) / 0.65f;
    const int e = static_cast<float>(d) < minOuter ? truncToInt(minOuter) : d;

    const int x0 = cx < e ? 0 : cx - e;
    const int x1 = cx + e >= image.cols ? image.cols - 1 : cx + e;
    const int y0 = cy < e ? 0 : cy - e;
    const int y1 = cy + e >= image.rows ? image.rows - 1 : cy + e;
    if (x0 > x1 || y0 > y1 || x0 >= image.cols || y0 >= image.rows) return 0;
    const cv::Mat region = image(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
    const int px = cx - x0;
    const int py = cy - y0;

    cv::Mat pupilMask = cv::Mat::zeros(region.size(), CV_8UC1);
    cv::circle(pupilMask, cv::Point(px, py), r, cv::Scalar(255), -1, cv::LINE_8);
    if (!quality::HasBrightPixel(region, pupilMask)) return 0;
    const int f = quality::MeanGrey(region, pupilMask);
    if (f >= 100) return 0;
    const float l = quality::PupilExposure(f);

    // The half ring below the pupil centre; a pupil cut by the lower border scores 0.
    const int height = (region.rows - py) - (e - r) / 2;
    if (py < 0 || py >= region.rows || height <= 0) return 0;
    const cv::Mat lower = region(cv::Rect(0, py, region.cols, height));
    cv::Mat ring = cv::Mat::zeros(lower.size(), CV_8UC1);
    const int outer = e - (e - r) / 2;
    const int inner = r + (e - r) / 6;
    if (outer < 0 || inner < 0) return 0;
    cv::circle(ring, cv::Point(px, 0), outer, cv::Scalar(255), -1, cv::LINE_8);
    cv::circle(ring, cv::Point(px, 0), inner, cv::Scalar(0), -1, cv::LINE_8);

    const int k = quality::MeanGrey(lower, lower);
    if (k <= 9 || k >= 200) return 0;
    const float h = quality::IrisBrightness(k);
    const float g = quality::Sharpness(lower, ring);
    const float glints = quality::Glints(lower, ring, 5, 0.f);
    return quality::Score(l * g * h * glints);
}

}  // namespace

void fastAssess(const cv::Mat& image, const cv::Rect& irisBox, const OsiCircle& pupil,
                int* quality) {
    const int score = FastScore(image, irisBox, pupil);
    if (quality) *quality = score;
}

}  // namespace qzIrisAlg
