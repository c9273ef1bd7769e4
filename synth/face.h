// The face around the eyes: skin with shading, pores, eye sockets, nose and brows, painted
// into any window of a camera frame (a whole frame, or the window of one eye image).
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "rng.h"

namespace tolvane {
namespace synth {

struct FaceGeometry {
    cv::Point2f mid;     // frame position of the point between the two eyes
    float distance = 0;  // pixels between the pupils
    float tilt = 0;      // head roll, radians, counter-clockwise on screen
    float skin = 190;    // mean skin grey before exposure
    float background = 25;
    float oval_w = 1.2f, oval_h = 1.6f, oval_dy = 0.45f;  // face outline, in eye distances
    float brow_q = -0.3f, brow_thick = 0.07f, brow_arch = 0.06f, brow_dark = 0.55f;
    float brow_density = 1.f;
    float socket = 0.12f;     // darkening of the eye sockets
    float pores = 4.f;        // grey amplitude of the fine skin texture
    float ridge = 0.f;        // brightening of the brow ridge above the eye sockets
    float light_below = 0.f;  // light from below the face: 0 none .. 1 strong
    uint64_t seed = 0;        // for the skin's noise fields and the brow hairs
    bool present = true;      // false: an empty scene (background only)

    // Frame position of an eye centre: eye 0 lies at +distance/2 along the eye line.
    cv::Point2f EyeCentre(int eye) const;
};

// Draws a face whose appearance depends on the person and whose pose on the capture.
FaceGeometry DrawFace(uint32_t identity, Rng& pose, float distance);

// Paints the face into canvas (CV_32FC1, grey before exposure); canvas pixel (0, 0) is frame
// position origin.
void PaintFace(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& face);

}  // namespace synth
}  // namespace tolvane
