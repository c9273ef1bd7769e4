// Segmentation driver: turns one 640 x 480 grey eye image into the normalised iris image and
// mask that the encoder reads. Owns the iris-box detector and the segmentation network.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "osiCircle.h"
#include "ssdDetector.h"

namespace qzIrisAlg {

// Result codes of the segmentation: rejections of the eye image, not program errors.
enum SegResult {
    kSegOk = 0,
    kSegNoIris = -4,        // no iris box, or an empty pupil or iris radius range
    kSegBoxTooSmall = -5,   // iris box narrower than 0.8 x the smallest iris diameter
    kSegRingTooSmall = -7,  // refined iris ring under 3000 pixels
    kSegLowQuality = -9,    // a quality score below the threshold
};

class SegOsiris {
  public:
    SegOsiris();
    ~SegOsiris();
    SegOsiris(const SegOsiris&) = delete;
    SegOsiris& operator=(const SegOsiris&) = delete;

    // Loads the box detector and the segmentation network; -1 on a detector failure, else 0.
    int Init();
    int InitIrisSegNet();
    void ReleaseIrisSegNet();

    // The whole chain for one eye image (CV_8UC1, 640 x 480): 0, -4, -5, -7 or -9. On 0 the
    // normalised image and mask (64 x 512 CV_8U, made by the caller) are filled; quality may be
    // null, which skips both quality gates. Reads members only: safe from several threads.
    int Run(const cv::Mat& image, unsigned char mode, int threshold, cv::Mat& norm_image,
            cv::Mat& norm_mask, int* quality) const;

    // Localisation, region cut, contours, masks and quality gate; outputs in region pixels.
    int IrisSegment4(const cv::Mat& image, unsigned char mode, int threshold, cv::Mat& region,
                     cv::Mat& iris_mask, int* quality, std::vector<float>& pupil_angles,
                     std::vector<cv::Point>& pupil_contour, std::vector<float>& iris_angles,
                     std::vector<cv::Point>& iris_contour) const;

    // The steps of IrisSegment4 after the coarse localisation, from its circles and reflection
    // mask (eye-image pixels): 0, -7 or -9.
    int SegmentAroundCircles(const cv::Mat& image, unsigned char mode, int threshold,
                             OsiCircle pupil, OsiCircle iris, const cv::Mat& reflection_mask,
                             cv::Mat& region, cv::Mat& iris_mask, int* quality,
                             std::vector<float>& pupil_angles,
                             std::vector<cv::Point>& pupil_contour, std::vector<float>& iris_angles,
                             std::vector<cv::Point>& iris_contour) const;

    // Coarse pupil and iris circles in eye-image pixels and the reflection mask.
    int GetInnerOutterCircleDL(const cv::Mat& image, int min_pupil_diameter, int max_pupil_diameter,
                               int min_iris_diameter, int max_iris_diameter, OsiCircle& pupil,
                               OsiCircle& iris, cv::Mat& reflection_mask, int* quality,
                               int threshold) const;

    // Marks (255) the pixels of the region the network classes as iris; always 0.
    int IrisSegmentDl(const cv::Mat& image, cv::Mat& mask) const;

    // Refines the iris ring mask; 0 with refined written, or -7 with refined untouched.
    static int RefineIrisMask1(const cv::Mat& image, const cv::Mat& ring_mask,
                               const cv::Mat& pupil_mask, const cv::Mat& reflection_mask,
                               const OsiCircle& pupil, const OsiCircle& iris, cv::Mat& refined);

    const SSDDetector& detector() const { return m_detector; }

  private:
    struct SegNetwork;  // the loaded segmentation network, kept out of this header
    std::unique_ptr<SegNetwork> m_seg_net;
    SSDDetector m_detector;
};

// The square of half size 7r/6 (at most 180) around the iris, clipped to a cols x rows image.
cv::Rect IrisRegion(const OsiCircle& iris, int cols, int rows);

// The coarse localisation within a given iris box (eye-image pixels): the steps of
// GetInnerOutterCircleDL after the detector, with its results 0, -4, -5 and -9.
int LocaliseInIrisBox(const cv::Mat& image, const DetInfo& box, int min_pupil_diameter,
                      int max_pupil_diameter, int min_iris_diameter, int max_iris_diameter,
                      OsiCircle& pupil, OsiCircle& iris, cv::Mat& reflection_mask, int* quality,
                      int threshold);

// Intersects the radius ranges [a, b] and [c, d] for the iris search.
void GetIrisRange(int a, int b, int c, int d, int* low, int* high);

}  // namespace qzIrisAlg
