// The two members of the circular-gradient search family.
#include "circleSearch.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "sparseCorrelation.h"

namespace qzIrisAlg {

namespace {

// The 58-degree sectors centred straight right and straight left, clear of the lids.
const std::vector<ArcSpan> kIrisArcs = {{-29.0, 29.0}, {151.0, 209.0}};

// Runs the search and writes the winner in image coordinates.
void RunSearch(const RadiusRange& range, const cv::Rect& region, int kernelSize,
               const std::function<cv::Mat(int, const cv::Mat&, const cv::Mat&)>& scoreMap,
               OsiCircle& circle) {
    CircleBest best{0.0, cv::Point(region.width / 2, region.height / 2), range.first};
    if (range.first <= range.last) {
        cv::Mat rx, ry;
        MakeRadialKernels(kernelSize, rx, ry);
        best = SearchRadii(range, best.pos, [&](int r) { return BestOf(scoreMap(r, rx, ry)); });
    }
    circle.setCircle(region.x + best.pos.x, region.y + best.pos.y, best.radius);
}

}  // namespace

RadiusRange PupilSearchRadii(int dmin, int dmax) {
    const int odd = dmin % 2 == 0 ? dmin - 1 : dmin;
    return RadiusRange{(odd - 1) / 2, dmax / 2 - 1};
}

RadiusRange IrisSearchRadii(int rmin, int rmax) { return RadiusRange{rmin, rmax - 1}; }

void DetectPupil4(cv::Mat const& image, cv::Mat const& ux, cv::Mat const& uy, int dmin, int dmax,
                  cv::Rect_<int> const& region, OsiCircle& pupil) {
    const int size = dmax % 2 == 0 ? dmax + 1 : dmax;
    const int c = dmax / 2;
    auto score = [&](int r, const cv::Mat& rx, const cv::Mat& ry) {
        const cv::Mat g = ScoreGradientArcs(ux, uy, region, rx, ry, kPupilArcs, r);

        // Darkness of the disc below the chord 0.6 r above the centre, away from the
        // upper lid and the lashes.
        cv::Mat disc = cv::Mat::zeros(size, size, CV_8U);
        cv::circle(disc, cv::Point(c, c), r, cv::Scalar(1), -1, cv::LINE_8);
        const int s = static_cast<int>(0.8 * r + 0.5);
        const int t = static_cast<int>(
            r - std::sqrt(static_cast<double>(r) * r - static_cast<double>(s) * s));
        disc(cv::Rect(c - s, c - r, 2 * s + 1, t)).setTo(0);
        cv::Mat cut;
        disc(cv::Rect(c - r, c - r, 2 * r + 1, 2 * r + 1)).convertTo(cut, CV_32F);
        const int n = cv::countNonZero(cut);
        cv::Mat d;
        RegionResponse(image, region, cut, d);
        const cv::Mat t2 = (d * (-1.0 / n / 255.0) + 1.0) / 2.0;
        return cv::Mat(g + t2);
    };
    RunSearch(PupilSearchRadii(dmin, dmax), region, size, score, pupil);
}

void DetectIrisFast3(cv::Mat const& image, cv::Mat const& ux, cv::Mat const& uy, int rmin, int rmax,
                     cv::Point_<int> const& centre, int shift, OsiCircle& iris) {
    const cv::Rect region(centre.x - shift, centre.y - shift, 2 * shift + 1, 2 * shift + 1);
    const int size = 2 * rmax + 1;
    auto score = [&](int r, const cv::Mat& rx, const cv::Mat& ry) {
        const cv::Mat g = ScoreGradientArcs(ux, uy, region, rx, ry, kIrisArcs, r);

        // Brightness of the iris just outside the boundary candidate.
        int n = 0;
        cv::Mat cut;
        DrawArcMask(size, r + 1, kIrisArcs, 1, 0, n).convertTo(cut, CV_32F);
        cv::Mat d;
        RegionResponse(image, region, cut, d);
        const cv::Mat t = d * (1.0 / n / 255.0) / 2.0;
        return cv::Mat(g + t);
    };
    RunSearch(IrisSearchRadii(rmin, rmax), region, size, score, iris);
}

}  // namespace qzIrisAlg
