// Iris identities: the texture of one iris in its own normalised (radius, angle) coordinates.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

namespace tolvane {
namespace synth {

// Per-iris looks that do not change between captures.
struct IrisLook {
    float mean;         // mean grey of the iris, 65..150
    float texture_sd;   // grey standard deviation of the texture, 8..25
    float limbus_dark;  // darkening of the outer rim, 0..1
};

IrisLook LookOfIris(uint32_t identity, int eye);

// Builds the texture afresh (IrisTexture in synth.h caches it).
cv::Mat GenerateIrisTexture(uint32_t identity, int eye);

}  // namespace synth
}  // namespace tolvane
