// Template matcher entry points.
#include "matchCg.h"

#include "matchPacked.h"

namespace qzIrisAlg {

void MatchCg::BitToBinaryByte(const uint8_t* src, uint8_t* dst, int n) {
    // Bits expand least significant first: src byte 0x05 gives dst 1, 0, 1, 0, 0, 0, 0, 0.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 8; ++j) dst[8 * i + j] = static_cast<uint8_t>((src[i] >> j) & 1);
}

void MatchCg::Run(const uint8_t* a, const uint8_t* b, int /*len*/, float* score) {
    // Delegates to the comparison chosen once for this processor.
    if (a == nullptr || b == nullptr || score == nullptr) return;
    *score = match::BestCompare()(a, b);
}

}  // namespace qzIrisAlg
