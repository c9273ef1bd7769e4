// The segmentation driver's localisation of one eye image, for the evaluation tool
// (tolvane-locate-eval): the pupil and iris circles the driver ends with, in eye-image pixels.
#pragma once

#include <memory>

namespace qzIrisAlg {

class SegOsiris;

// A circle in eye-image pixels.
struct LocatedCircle {
    double x = 0;
    double y = 0;
    double r = 0;
};

struct IrisLocation {
    int result = 0;            // the driver's result: 0, -4, -5, -7 or -9
    int quality = 0;           // the quality score the driver reported
    bool has_circles = false;  // the driver drew both contours (results 0, -7 and -9)
    bool pupil_exact = false;  // pupil is the refined circle itself, not a fit to its contour
    LocatedCircle pupil;       // set when has_circles
    LocatedCircle iris;        // the fit to the iris contour; set when has_circles
};

class IrisLocator {
  public:
    IrisLocator();
    ~IrisLocator();
    IrisLocator(const IrisLocator&) = delete;
    IrisLocator& operator=(const IrisLocator&) = delete;

    // Loads the driver's networks; false when the box detector does not start.
    bool Init();
    // Runs the driver as the engine does (mode 0, the engine's quality threshold) on a 640 x 480
    // grey image (rows of 640 bytes, top row first, owned by the caller). After Init, any number
    // of threads may call it at once.
    IrisLocation Locate(const unsigned char* image) const;

  private:
    std::unique_ptr<SegOsiris> m_seg;
};

}  // namespace qzIrisAlg
