// Building blocks shared by the circle searches: unit gradients, outward radial kernels,
// the gradient-alignment score of arcs, and the coarse-then-fine radius schedule.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <vector>

namespace qzIrisAlg {

// Unit gradient of an 8-bit image: Sobel x and y (aperture 3, BORDER_REFLECT_101) into
// CV_32F divided by the gradient magnitude; (0, 0) where the magnitude is 0.
void ComputeUnitGradients(const cv::Mat& image, cv::Mat& gx, cv::Mat& gy);

// size x size CV_32F kernels holding, at each cell, the unit vector from the centre cell
// ((size - 1) / 2) to that cell; 0 at the centre.
void MakeRadialKernels(int size, cv::Mat& rx, cv::Mat& ry);

// An arc in cv::ellipse's degrees (0 right, 90 down).
struct ArcSpan {
    double start;
    double end;
};

// The pupil's gradient arc: all of the circle but the 42-degree sector centred straight up,
// where the upper lid and the lashes lie.
inline const std::vector<ArcSpan> kPupilArcs = {{-69.0, 249.0}};

// Draws the arcs of radius r (value 1, the given thickness, 8-connected) on a cleared
// size x size mask around its centre cell, then cuts the (2 * (r + margin) + 1) square
// around that cell. Returns the cut mask (CV_8U) and its set-pixel count in count.
cv::Mat DrawArcMask(int size, int r, const std::vector<ArcSpan>& arcs, int thickness, int margin,
                    int& count);

// Mean over the thickness-2 arcs of radius r of the dot product of the unit gradient
// (ux, uy) at p + q with q / |q|, for every pixel p of region (CV_32F, region size).
// rx, ry come from MakeRadialKernels; r + 1 must fit inside them.
cv::Mat ScoreGradientArcs(const cv::Mat& ux, const cv::Mat& uy, const cv::Rect& region,
                          const cv::Mat& rx, const cv::Mat& ry, const std::vector<ArcSpan>& arcs,
                          int r);

// Radii a search scores: first, first + 2, ... up to last, then the skipped neighbours of
// the winner.
struct RadiusRange {
    int first;
    int last;
};

// The best value of one radius's score map and its first (row-major) location.
struct RadiusBest {
    double value;
    cv::Point loc;
};

struct CircleBest {
    double value;
    cv::Point pos;
    int radius;
};

// Scores range.first, +2, ... while <= range.last, then the winner's odd neighbours
// (winner - 1, or first + 1 when the winner is still first; then + 2 while within
// min(best + 1, last)). A radius wins only by a strictly greater value than the best so
// far, which starts at 0 with position start and radius range.first.
CircleBest SearchRadii(const RadiusRange& range, cv::Point start,
                       const std::function<RadiusBest(int)>& score);

// The maximum of a CV_32F score map, first in row-major order on ties.
RadiusBest BestOf(const cv::Mat& score);

}  // namespace qzIrisAlg
