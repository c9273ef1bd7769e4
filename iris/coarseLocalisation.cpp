// Coarse localisation: the iris box, a working image about 61 pixels across the box, reflection
// filling, unit gradients, the pupil search, the fast quality gate and the iris search.
#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "circleScore.h"
#include "circleSearch.h"
#include "fillWhiteHoles.h"
#include "irisQuality.h"
#include "segOsiris.h"

namespace qzIrisAlg {

// Intersects [a, b] with [c, d]; when they miss, low is lowered to high so the range is empty for
// the caller's width check. E.g. a 15, b 100, c 25, d 40 give 25..40; a 50 with d 40 gives 40..40.
void GetIrisRange(int a, int b, int c, int d, int* low, int* high) {
    const int hi = std::min(b, d);
    int lo = std::max(a, c);
    if (lo > hi) lo = hi;
    *low = lo;
    *high = hi;
}

namespace {

// Maps a working-image centre coordinate to the full-size image, pixel centres aligned.
int ToFullSize(int full_extent, int working_extent, int v, float offset) {
    // Scales by (full - 1) / (working - 1), adds offset and truncates: full 640, working 160, v
    // 100 gives 639 * 100 / 159 = 401.9, plus offset 1.5, so 403.
    const float q =
        static_cast<float>((full_extent - 1) * v) / static_cast<float>(working_extent - 1);
    return static_cast<int>(q + offset);
}

}  // namespace

int SegOsiris::GetInnerOutterCircleDL(const cv::Mat& image, int min_pupil_diameter,
                                      int max_pupil_diameter, int min_iris_diameter,
                                      int max_iris_diameter, OsiCircle& pupil, OsiCircle& iris,
                                      cv::Mat& reflection_mask, int* quality, int threshold) const {
    minicv::Mat wrapped{};
    wrapped.data = image.data;
    wrapped.refcount = nullptr;
    wrapped.rows = image.rows;
    wrapped.cols = image.cols;
    wrapped.channels = 1;
    // Only the first box returned is localised. The wrapper takes the caller's pixels without a
    // reference count and declares one channel.
    const std::vector<DetInfo> boxes = m_detector.DetectAll(wrapped);
    wrapped.data = nullptr;  // the pixels belong to the caller
    if (boxes.empty()) return kSegNoIris;
    return LocaliseInIrisBox(image, boxes.front(), min_pupil_diameter, max_pupil_diameter,
                             min_iris_diameter, max_iris_diameter, pupil, iris, reflection_mask,
                             quality, threshold);
}

int LocaliseInIrisBox(const cv::Mat& image, const DetInfo& box, int min_pupil_diameter,
                      int max_pupil_diameter, int min_iris_diameter, int max_iris_diameter,
                      OsiCircle& pupil, OsiCircle& iris, cv::Mat& reflection_mask, int* quality,
                      int threshold) {
    const int L = box.x2 - box.x1 + 1;
    // E.g. a minimum iris diameter of 200 rejects boxes narrower than 160 pixels.
    if (static_cast<double>(L) < 0.8 * min_iris_diameter) return kSegBoxTooSmall;

    // Scale that makes the box 61 pixels wide, never above 1: a 244-pixel box gives 0.25.
    double hd = 61.0 / (box.x2 - box.x1 + 1.0);
    if (hd > 1.0) hd = 1.0;
    const float h = static_cast<float>(hd);

    cv::Mat small;
    cv::resize(image, small,
               cv::Size(static_cast<int>(image.cols * h), static_cast<int>(image.rows * h)), 0, 0,
               cv::INTER_LINEAR);
    cv::Mat filled;
    // The last argument is 1% of the working image's pixel count.
    const cv::Mat mask = FillWhiteHoles4(small, filled, 5, 3, small.rows * small.cols / 100);

    cv::Mat gx, gy;
    ComputeUnitGradients(filled, gx, gy);

    const int pmin = static_cast<int>(min_pupil_diameter * h + 0.5f);
    const int pmax = static_cast<int>(max_pupil_diameter * h + 0.5f);

    const int bx1 = box.x1 * h < 0 ? 0 : static_cast<int>(box.x1 * h);
    const int by1 = box.y1 * h < 0 ? 0 : static_cast<int>(box.y1 * h);
    const int bx2 = box.x2 * h > small.cols - 1 ? small.cols - 1 : static_cast<int>(box.x2 * h);
    const int by2 = box.y2 * h > small.rows - 1 ? small.rows - 1 : static_cast<int>(box.y2 * h);
    const int Lw = bx2 - bx1 + 1;
    const int Lh = by2 - by1 + 1;

    // Pupil centres are sought in the middle quarter of the box each way: with Lw 61, columns bx1
    // + 22 to bx1 + 36.
    const cv::Rect region(bx1 + 3 * Lw / 8, by1 + 3 * Lh / 8, Lw / 4, Lh / 4);
    // The pupil diameter lies between 10% and 65% of the box width and within the requested range;
    // Lw 61 allows 6..39 at most.
    const int dmax = std::min(static_cast<int>(Lw * 0.65f), pmax);
    const int dmin = std::max(static_cast<int>(Lw * 0.1f), pmin);
    if (dmax - dmin < 5) return kSegNoIris;

    OsiCircle small_pupil;
    DetectPupil4(filled, gx, gy, dmin, dmax, region, small_pupil);
    const cv::Point pc = small_pupil.getCenter();
    const int pr = small_pupil.getRadius();

    // Shifts working pixel centres onto full-size ones: h 0.25 gives 1.5.
    const float offset = (static_cast<float>(1.0 / h) - 1.0f) * 0.5f;
    auto full_x = [&](int x) { return ToFullSize(image.cols, small.cols, x, offset); };
    auto full_y = [&](int y) { return ToFullSize(image.rows, small.rows, y, offset); };
    auto full_r = [&](int r) { return static_cast<int>(static_cast<float>(r) / h); };

    // The gate runs only when quality is given; on failure, pupil, iris and reflection_mask are
    // left as they were.
    if (quality != nullptr) {
        const OsiCircle coarse(cv::Point(full_x(pc.x), full_y(pc.y)), full_r(pr));
        fastAssess(image, cv::Rect(box.x1, box.y1, L, box.y2 - box.y1 + 1), coarse, quality);
        if (*quality < threshold) return kSegLowQuality;
    }

    // Iris radii for which the pupil radius is 10% to 65% of the iris radius: pr 10 gives 15..100.
    // These are then intersected with the requested iris radii and with 33%..50% of the box width
    // (20..30 for Lw 61).
    const int a = static_cast<int>(static_cast<float>(pr) / 0.65f + 0.5f);
    const int b = static_cast<int>(static_cast<float>(pr) / 0.1f + 0.5f);
    const int c = static_cast<int>(min_iris_diameter * h + 0.5f) / 2;
    const int d = static_cast<int>(max_iris_diameter * h + 0.5f) / 2;
    int low = 0;
    int high = 0;
    GetIrisRange(a, b, c, d, &low, &high);
    low = std::max(static_cast<int>(Lw * 0.33), low);
    high = std::min(static_cast<int>(Lw * 0.5), high);
    if (high - low <= 2) return kSegNoIris;

    OsiCircle small_iris;
    // The iris centre may move pr / 5, rounded (2 for pr 10), from the pupil centre in x and y.
    DetectIrisFast3(filled, gx, gy, low, high, pc,
                    static_cast<int>(static_cast<float>(pr) / 5.0f + 0.5f), small_iris);
    const cv::Point ic = small_iris.getCenter();

    pupil.setCircle(full_x(pc.x), full_y(pc.y), full_r(pr));
    iris.setCircle(full_x(ic.x), full_y(ic.y), full_r(small_iris.getRadius()));
    // Nearest-neighbour scaling keeps the mask's values unchanged.
    cv::resize(mask, reflection_mask, cv::Size(image.cols, image.rows), 0, 0, cv::INTER_NEAREST);
    return kSegOk;
}

}  // namespace qzIrisAlg
