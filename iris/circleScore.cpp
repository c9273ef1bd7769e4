// Shared parts of the gradient-direction circle searches.
#include "circleScore.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "sparseCorrelation.h"

namespace qzIrisAlg {

// Sobel responses are scaled to length 1, so the arc scores measure only direction and not
// contrast; a gradient of (3, 4) becomes (0.6, 0.8).
void ComputeUnitGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy) {
    cv::Sobel(image, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(image, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
    cv::Mat gx2, gy2, magnitude;
    cv::multiply(gx, gx, gx2);
    cv::multiply(gy, gy, gy2);
    cv::add(gx2, gy2, magnitude);
    cv::pow(magnitude, 0.5, magnitude);
    cv::divide(gx, magnitude, gx);
    cv::divide(gy, magnitude, gy);
    // 0 / 0 is not a number here; a pixel without gradient contributes nothing.
    cv::patchNaNs(gx, 0);
    cv::patchNaNs(gy, 0);
}

// Each cell holds the unit vector pointing away from the centre. For size 5 the centre is 2, and
// cell (row 0, column 4) gets (0.707, -0.707). An even size rounds the centre down: size 6 gives
// 2.
void MakeRadialKernels(int size, cv::Mat& rx, cv::Mat& ry) {
    rx.create(size, size, CV_32F);
    ry.create(size, size, CV_32F);
    const int c = (size - 1) / 2;
    for (int i = 0; i < size; ++i) {
        float* px = rx.ptr<float>(i);
        float* py = ry.ptr<float>(i);
        for (int j = 0; j < size; ++j) {
            const float dx = static_cast<float>(j - c);
            const float dy = static_cast<float>(i - c);
            const float d = std::sqrt(dx * dx + dy * dy);
            px[j] = d > 0.0f ? dx / d : 0.0f;
            py[j] = d > 0.0f ? dy / d : 0.0f;
        }
    }
}

cv::Mat DrawArcMask(int size, int r, const std::vector<ArcSpan>& arcs, int thickness, int margin,
                    int& count) {
    cv::Mat mask = cv::Mat::zeros(size, size, CV_8U);
    const int c = (size - 1) / 2;
    for (const ArcSpan& arc : arcs) {
        cv::ellipse(mask, cv::Point(c, c), cv::Size(r, r), 0, arc.start, arc.end, cv::Scalar(1),
                    thickness, cv::LINE_8, 0);
    }
    // count covers the whole size x size mask and is taken before the cut. The cut needs r +
    // margin <= (size - 1) / 2 to stay inside the mask.
    count = cv::countNonZero(mask);
    const int half = r + margin;
    return mask(cv::Rect(c - half, c - half, 2 * half + 1, 2 * half + 1));
}

cv::Mat ScoreGradientArcs(const cv::Mat& ux, const cv::Mat& uy, const cv::Rect& region,
                          const cv::Mat& rx, const cv::Mat& ry, const std::vector<ArcSpan>& arcs,
                          int r) {
    const int size = rx.rows;
    int count = 0;
    // The thickness-2 line reaches one pixel beyond the radius.
    const cv::Mat arcMask = DrawArcMask(size, r, arcs, 2, 1, count);
    const int c = (size - 1) / 2;
    // 2 r + 3 equals 2 (r + 1) + 1, the side of the arc mask cut with margin 1, so kernel cells
    // line up with mask pixels.
    const cv::Rect cut(c - r - 1, c - r - 1, 2 * r + 3, 2 * r + 3);

    cv::Mat a, b, sum;
    RegionResponse(ux, region, rx(cut), arcMask, a);
    RegionResponse(uy, region, ry(cut), arcMask, b);
    cv::add(a, b, sum);
    // Adding the x and y responses gives the summed dot products. Dividing by the arc's pixel
    // count makes the mean, which is at most 1 for a perfectly radial edge.
    return sum * (1.0 / count);
}

RadiusBest BestOf(const cv::Mat& score) {
    RadiusBest best{0.0, cv::Point(0, 0)};
    cv::minMaxLoc(score, nullptr, &best.value, nullptr, &best.loc);
    return best;
}

CircleBest SearchRadii(const RadiusRange& range, cv::Point start,
                       const std::function<RadiusBest(int)>& score) {
    CircleBest best{0.0, start, range.first};
    auto consider = [&](int r) {
        const RadiusBest s = score(r);
        if (s.value > best.value) best = CircleBest{s.value, s.loc, r};
    };
    for (int r = range.first; r <= range.last; r += 2) consider(r);
    const int winner = best.radius;
    // Example: range 5..12 scores 5, 7, 9 and 11; if 9 wins, 8 and then 10 follow. The bound is
    // read again on each pass, so if 8 takes over, 10 is not scored.
    for (int r = winner == range.first ? range.first + 1 : winner - 1;
         r <= std::min(best.radius + 1, range.last); r += 2) {
        consider(r);
    }
    return best;
}

}  // namespace qzIrisAlg
