// Template matcher: similarity of two template payloads from 0 to 1 (higher = more alike).
#pragma once

#include <cstdint>

namespace qzIrisAlg {

class MatchCg {
  public:
    MatchCg() = delete;

    // dst[8i + j] = bit j of src[i] (0 or 1) for i < n; nothing for n <= 0.
    static void BitToBinaryByte(const uint8_t* src, uint8_t* dst, int n);

    // a, b: template payloads (byte 16 of each template), FEATURE_PAYLOAD_LEN bytes each;
    // len is not used. Writes to *score the smallest masked Hamming distance over rotations of
    // a's code by -5..+5 point columns against b's, as 1 - distance, weighted down when the two
    // masks overlap on less than half of their union; 0 when the masks share no point.
    // a is the one rotated, so the score is not symmetric. Thread-safe (no shared state).
    // Null pointers: nothing is written.
    static void Run(const uint8_t* a, const uint8_t* b, int len, float* score);
};

}  // namespace qzIrisAlg
