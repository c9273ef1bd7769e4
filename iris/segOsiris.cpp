// Segmentation driver: localisation, iris region, pupil refinement, contours, masks, mask
// refinement, the full quality gate and normalisation.
#include "segOsiris.h"

#include <opencv2/imgproc.hpp>

#include "drawContour.h"
#include "fillWhiteHoles.h"
#include "irisContour.h"
#include "irisNormalize.h"
#include "irisQuality.h"
#include "polarContour.h"
#include "refineIrisMask.h"
#include "refinePupilCircle.h"

namespace qzIrisAlg {

namespace {
constexpr int kMinPupilDiameter = 41;
constexpr int kMaxPupilDiameter = 161;
constexpr int kMinIrisDiameter = 131;
constexpr int kMaxIrisDiameter = 361;
constexpr int kMaxRegionHalfSize = 180;
constexpr float kPupilContourStep = 0.703125f;  // 360 / 512 degrees
constexpr double kDegreesPerHalfRadian = 114.5915558373641;

}  // namespace

// The square region of half size 7r/6 around the iris, clipped to the image.
cv::Rect IrisRegion(const OsiCircle& iris, int cols, int rows) {
    const cv::Point c = iris.getCenter();
    const int r = iris.getRadius();
    // 7r is compared with 1085 rather than 7r/6 with 180. Up to r = 155 the half size 7r/6 is at
    // most 180 (7 x 155 / 6 = 180 by integer division), and from r = 156 on it is held at 180.
    // Example: r = 100 gives f = 116.
    const int f = 7 * r > 1085 ? kMaxRegionHalfSize : 7 * r / 6;
    const int x0 = c.x < f ? 0 : c.x - f;
    // Ends are inclusive, hence the +1 in the size. Centre (320, 240) with r = 100 in a 640 x 480
    // image gives x 204..436 and y 124..356, a 233 x 233 region.
    const int x1 = c.x + f >= cols ? cols - 1 : c.x + f;
    const int y0 = c.y < f ? 0 : c.y - f;
    const int y1 = c.y + f >= rows ? rows - 1 : c.y + f;
    return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

int SegOsiris::Init() {
    // The detector is set up for a 640 x 480 image, the size Run expects; either failure ends Init
    // with -1.
    if (m_detector.Init(640, 480) != 0) return -1;
    if (InitIrisSegNet() != 0) return -1;
    return 0;
}

int SegOsiris::IrisSegment4(const cv::Mat& image, unsigned char mode, int threshold,
                            cv::Mat& region_image, cv::Mat& iris_mask, int* quality,
                            std::vector<float>& pupil_angles, std::vector<cv::Point>& pupil_contour,
                            std::vector<float>& iris_angles,
                            std::vector<cv::Point>& iris_contour) const {
    OsiCircle pupil;
    OsiCircle iris;
    cv::Mat reflection_mask;
    const int located =
        GetInnerOutterCircleDL(image, kMinPupilDiameter, kMaxPupilDiameter, kMinIrisDiameter,
                               kMaxIrisDiameter, pupil, iris, reflection_mask, quality, threshold);
    // A rejection from the coarse localisation is returned as it is, and the region, mask and
    // contour outputs are left unwritten.
    if (located != kSegOk) return located;
    return SegmentAroundCircles(image, mode, threshold, pupil, iris, reflection_mask, region_image,
                                iris_mask, quality, pupil_angles, pupil_contour, iris_angles,
                                iris_contour);
}

int SegOsiris::SegmentAroundCircles(const cv::Mat& image, unsigned char mode, int threshold,
                                    OsiCircle pupil, OsiCircle iris, const cv::Mat& reflection_mask,
                                    cv::Mat& region_image, cv::Mat& iris_mask, int* quality,
                                    std::vector<float>& pupil_angles,
                                    std::vector<cv::Point>& pupil_contour,
                                    std::vector<float>& iris_angles,
                                    std::vector<cv::Point>& iris_contour) const {
    const cv::Rect region = IrisRegion(iris, image.cols, image.rows);
    // region_image is a view into image, not a copy, so it lives on image's pixels; Run normalises
    // from it.
    region_image = image(region);
    const cv::Point origin = region.tl();
    const int iris_radius = iris.getRadius();
    // The circles are taken by value and shifted into region pixels here, so the caller's circles
    // stay in eye-image pixels; everything below works in region pixels.
    pupil.setCircle(pupil.getCenter() - origin, pupil.getRadius());
    iris.setCircle(iris.getCenter() - origin, iris.getRadius());

    // Hole filling and CLAHE write into this copy, so region_image keeps the original pixels for
    // the network, the mask refinement, the quality score and normalisation.
    cv::Mat work = region_image.clone();
    const cv::Mat reflection_region = reflection_mask(region);
    FillWhiteHoles4WidthMask(work, work, 5, reflection_region);

    // The pupil is refined on the hole-filled pixels before CLAHE changes them; only the iris
    // search below sees the equalised image.
    RefinePupilCircle(work, pupil);

    GetAccurateContourByCircle(pupil, kPupilContourStep, pupil_angles, pupil_contour);
    ClampContour(pupil_contour, work.cols, work.rows);

    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(1.0, cv::Size(8, 8));
    clahe->apply(work, work);

    // The step keeps neighbouring contour points about 4 pixels of arc apart: for an iris radius
    // of 100 it is 229.18 / 100, about 2.29 degrees.
    const float step = static_cast<float>(2.0 * kDegreesPerHalfRadian / iris_radius);
    int searched_rmin = 0;
    int searched_rmax = 0;
    GetIrisCoarseContour4(work, iris, step, pupil.getCenter(), searched_rmin, searched_rmax,
                          iris_angles, iris_contour);
    ClampContour(iris_contour, work.cols, work.rows);
    // The coarse iris circle is replaced by a fit to the clamped contour; mask refinement and the
    // quality score get this fitted circle.
    iris.computeCircleFitting(iris_contour);

    cv::Mat pupil_mask = cv::Mat::zeros(work.size(), CV_8UC1);
    cv::circle(pupil_mask, pupil.getCenter(), pupil.getRadius(), cv::Scalar(255), -1, 8);
    cv::Mat contour_mask = cv::Mat::zeros(work.size(), CV_8UC1);
    DrawContour(contour_mask, iris_contour, cv::Scalar(255), -1);
    cv::Mat seg_mask;
    // Mode 0 keeps only the pixels that the network classes as iris and that also lie inside the
    // iris contour; any other mode uses the contour alone.
    if (mode == 0) {
        seg_mask = cv::Mat::zeros(work.size(), CV_8UC1);
        IrisSegmentDl(region_image, seg_mask);
        cv::bitwise_and(seg_mask, contour_mask, seg_mask);
    } else {
        seg_mask = contour_mask.clone();
    }
    // After this AND the pupil disc lies inside seg_mask, so the XOR below equals seg_mask minus
    // the pupil, which is the iris ring.
    cv::bitwise_and(pupil_mask, seg_mask, pupil_mask);
    cv::Mat ring_mask;
    cv::bitwise_xor(seg_mask, pupil_mask, ring_mask);

    // Outside mode 0 the ring is returned unrefined and unscored, so this path only yields 0;
    // iris_mask shares ring_mask's pixels.
    if (mode != 0) {
        iris_mask = ring_mask;
        return kSegOk;
    }
    const int refined = RefineIrisMask1(region_image, ring_mask, pupil_mask, reflection_region,
                                        pupil, iris, iris_mask);
    if (refined != 0) return refined;
    // Without a quality pointer the score and its threshold test are skipped, and a refined mask
    // is accepted.
    if (quality == nullptr) return kSegOk;

    irisQualityAccess(region_image, pupil_mask, iris_mask, ring_mask, seg_mask, contour_mask, iris,
                      pupil, region, quality);
    // A score equal to the threshold passes; only a lower one gives -9.
    return *quality < threshold ? kSegLowQuality : kSegOk;
}

int SegOsiris::RefineIrisMask1(const cv::Mat& image, const cv::Mat& ring_mask,
                               const cv::Mat& pupil_mask, const cv::Mat& reflection_mask,
                               const OsiCircle& pupil, const OsiCircle& iris, cv::Mat& refined) {
    // The qualification selects the namespace-level function; an unqualified name would find this
    // static member and call it again.
    return qzIrisAlg::RefineIrisMask1(image, ring_mask, pupil_mask, reflection_mask, pupil, iris,
                                      refined);
}

int SegOsiris::Run(const cv::Mat& image, unsigned char mode, int threshold, cv::Mat& norm_image,
                   cv::Mat& norm_mask, int* quality) const {
    cv::Mat region_image;
    cv::Mat iris_mask;
    std::vector<float> pupil_angles;
    std::vector<cv::Point> pupil_contour;
    std::vector<float> iris_angles;
    std::vector<cv::Point> iris_contour;
    const int r = IrisSegment4(image, mode, threshold, region_image, iris_mask, quality,
                               pupil_angles, pupil_contour, iris_angles, iris_contour);
    // Normalisation runs only on success, from the unequalised region and the region-pixel
    // contours; on a rejection norm_image and norm_mask keep what they held.
    if (r == kSegOk) {
        IrisNormalize(region_image, iris_mask, pupil_angles, pupil_contour, iris_angles,
                      iris_contour, norm_image, norm_mask);
    }
    return r;
}

}  // namespace qzIrisAlg
