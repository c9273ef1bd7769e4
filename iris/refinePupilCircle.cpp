// Full-resolution pupil refinement: gradient-arc search without a grey-level term.
#include "refinePupilCircle.h"

#include <algorithm>
#include <vector>

#include "circleScore.h"
#include "osiTrunc.h"

namespace qzIrisAlg {

// Example: radius 10 gives rmin 20 (8 is raised), rmax 11, e 1 and margin 3.
PupilRefineWindow PupilRefineWindowFor(int radius) {
    const double r = radius;
    PupilRefineWindow w{};
    w.rmin = truncToInt(0.85 * r);
    if (w.rmin <= 19) w.rmin = 20;
    w.rmax = truncToInt(1.15 * r);
    if (w.rmax > 80) w.rmax = 80;
    w.e = truncToInt(0.15 * r);
    w.margin = truncToInt(2.0 * (0.15 * r));
    return w;
}

void RefinePupilCircle(cv::Mat const& image, OsiCircle& circle) {
    const cv::Point centre = circle.getCenter();
    const int r = circle.getRadius();
    const PupilRefineWindow w = PupilRefineWindowFor(r);

    // The crop spans the circle plus margin, clamped to the image.
    const int x0 = std::max(0, centre.x - r - w.margin);
    const int y0 = std::max(0, centre.y - r - w.margin);
    const int x1 = centre.x + r + w.margin < image.cols ? centre.x + r + w.margin : image.cols - 1;
    const int y1 = centre.y + r + w.margin < image.rows ? centre.y + r + w.margin : image.rows - 1;
    const cv::Mat crop = image(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)).clone();
    // The window covers centre offsets from -e to +e in crop coordinates.
    const cv::Rect window(centre.x - x0 - w.e, centre.y - y0 - w.e, 2 * w.e + 1, 2 * w.e + 1);

    // The search starts at the window's middle, which is the unchanged centre. If the range is
    // empty (for example, radius 10 gives 20..10), the circle keeps its centre and takes radius
    // rmin.
    CircleBest best{0.0, cv::Point(w.e, w.e), w.rmin};
    const RadiusRange range{w.rmin, w.rmax - 1};
    if (range.first <= range.last) {
        cv::Mat gx, gy, rx, ry;
        ComputeUnitGradients(crop, gx, gy);
        // A kernel side of 2 rmax + 1 covers the largest searched radius.
        MakeRadialKernels(2 * w.rmax + 1, rx, ry);
        best = SearchRadii(range, best.pos, [&](int rho) {
            return BestOf(ScoreGradientArcs(gx, gy, window, rx, ry, kPupilArcs, rho));
        });
    }
    // Window-relative best.pos is mapped back to image coordinates via the crop and window
    // offsets.
    circle.setCircle(x0 + window.x + best.pos.x, y0 + window.y + best.pos.y, best.radius);
}

}  // namespace qzIrisAlg
