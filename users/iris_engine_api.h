// The iris engine's flat interface as the user store calls it (plain unmangled names).
#pragma once

#include <cstdint>

extern "C" {
// Writes the template of a 640 x 480 grey eye image into feature (a slot); 0 with the quality
// score (10..100) in *quality, negative otherwise.
int IrisRecGetFeature(uint8_t* image, uint8_t* feature, int* quality);
// Similarity of two templates, 0..1, in *score; 0 when they were compared, negative otherwise
// (the score is then 0). The stored template goes first.
int IrisRecMatch(uint8_t* a, uint8_t* b, float* score);
}
