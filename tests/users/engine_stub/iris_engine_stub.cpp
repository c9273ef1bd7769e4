// The iris engine's flat interface without an engine: nothing is extracted, nothing compared.
#include <cstdint>
#include <cstring>

extern "C" {

int IrisRecGetFeature(uint8_t* image, uint8_t* feature, int* quality) {
    if (image == nullptr || feature == nullptr) return -1;
    memset(feature, 0, 3690);
    if (quality != nullptr) *quality = 0;
    return -2;
}

int IrisRecMatch(uint8_t* a, uint8_t* b, float* score) {
    if (a == nullptr || b == nullptr || score == nullptr) return -1;
    *score = 0.0f;
    return -2;
}
}
