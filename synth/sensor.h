// The camera's own marks on a scene: exposure, vignetting, focus and motion blur, sensor noise
// and 8-bit quantisation.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

namespace tolvane {
namespace synth {

struct Sensor {
    float focus = 0;         // Gaussian sigma, pixels
    float motion = 0;        // streak length, pixels
    float motion_angle = 0;  // radians
    float noise = 2;         // standard deviation at mid grey
    float exposure = 1;
    float vignetting = 0.2f;  // brightness lost at the frame corners
    uint64_t seed = 0;
};

// Turns the scene (CV_32FC1, may hold values far above 255) into the 8-bit image; origin is
// the frame position of scene pixel (0, 0), for the lens's vignetting.
cv::Mat Capture(cv::Mat& scene, cv::Point2f origin, const Sensor& s);

}  // namespace synth
}  // namespace tolvane
