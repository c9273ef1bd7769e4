// The driver's localisation for the evaluation tool: its final contours turned back into circles.
#include "iris_locate.h"

#include <vector>

#include "iris_recognition_wrap.h"
#include "osiCircle.h"
#include "polarContour.h"
#include "segOsiris.h"

namespace qzIrisAlg {

namespace {

// The driver samples its refined pupil circle every 360 / 512 degrees for the pupil contour.
constexpr float kPupilContourStep = 0.703125f;

// The integer circle that, sampled and clamped as the driver draws its pupil contour, gives
// exactly contour; searched around the contour's own fit. False (with the fit) when none does.
bool PupilOfContour(const std::vector<cv::Point>& contour, cv::Size region, OsiCircle& circle) {
    OsiCircle fit;
    fit.computeCircleFitting(contour);
    circle = fit;
    std::vector<float> angles;
    std::vector<cv::Point> drawn;
    for (int dr = -2; dr <= 2; ++dr) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (fit.getRadius() + dr < 0) continue;
                const OsiCircle c(fit.getCenter() + cv::Point(dx, dy), fit.getRadius() + dr);
                GetAccurateContourByCircle(c, kPupilContourStep, angles, drawn);
                ClampContour(drawn, region.width, region.height);
                if (drawn == contour) {
                    circle = c;
                    return true;
                }
            }
        }
    }
    return false;
}

LocatedCircle ToEye(const OsiCircle& c, cv::Point origin) {
    return {static_cast<double>(c.getCenter().x + origin.x),
            static_cast<double>(c.getCenter().y + origin.y), static_cast<double>(c.getRadius())};
}

}  // namespace

IrisLocator::IrisLocator() : m_seg(std::make_unique<SegOsiris>()) {}

IrisLocator::~IrisLocator() = default;

bool IrisLocator::Init() { return m_seg->Init() == 0; }

IrisLocation IrisLocator::Locate(const unsigned char* image) const {
    // The driver only reads the image.
    const cv::Mat grey(IRIS_IMG_HEIGHT, IRIS_IMG_WIDTH, CV_8UC1, const_cast<unsigned char*>(image));
    IrisLocation r;
    cv::Mat region, iris_mask;
    std::vector<float> pupil_angles, iris_angles;
    std::vector<cv::Point> pupil_contour, iris_contour;
    r.result = m_seg->IrisSegment4(grey, 0, IRIS_QUALITY_THRESHOLD, region, iris_mask, &r.quality,
                                   pupil_angles, pupil_contour, iris_angles, iris_contour);
    // Results 0, -7 and the full quality gate's -9 come after the contours.
    if (region.empty() || pupil_contour.empty() || iris_contour.empty()) return r;
    cv::Size whole;
    cv::Point origin;
    region.locateROI(whole, origin);
    OsiCircle pupil, iris;
    r.pupil_exact = PupilOfContour(pupil_contour, region.size(), pupil);
    iris.computeCircleFitting(iris_contour);
    r.pupil = ToEye(pupil, origin);
    r.iris = ToEye(iris, origin);
    r.has_circles = true;
    return r;
}

}  // namespace qzIrisAlg
