// Packed-bit matcher: padded payload copies, the generic build, the score and the dispatch.
#include "matchPacked.h"

#include <cstring>

#include "matchPackedBody.h"

namespace qzIrisAlg {
namespace match {

// Bit n of a loaded 64-bit word must be payload bit n mod 64, which holds only when words are read
// little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "payload words are read little-endian");

PaddedPayload::PaddedPayload(const uint8_t* payload) {
    std::memcpy(bytes, payload, FEATURE_PAYLOAD_LEN);
    // The kPad zero bytes let word loads that run past the payload's last byte read defined zeros.
    std::memset(bytes + FEATURE_PAYLOAD_LEN, 0, kPad);
}

namespace {
void DistancesGeneric(const uint8_t* a, const uint8_t* b, const uint64_t (*mask)[kRowWords],
                      uint32_t* d) {
    PaddedDistancesBody(a, b, mask, d);
}
}  // namespace

float CompareGeneric(const uint8_t* a, const uint8_t* b) {
    return CompareBody<&DistancesGeneric>(a, b);
}

CompareFn BestCompare() {
    // Chosen on the first call only; the widest supported instruction set wins, and the generic
    // code is the fallback.
    static const CompareFn best = [] {
        if (CompareFn f = CompareAvx512()) return f;
        if (CompareFn f = CompareAvx2()) return f;
        if (CompareFn f = ComparePopcnt()) return f;
        return &CompareGeneric;
    }();
    return best;
}

float Score(int nA, int nB, int nAB, const uint32_t* d) {
    const int u = nA + nB - nAB;
    if (u == 0) return 0.f;
    const float r = static_cast<float>(nAB) / static_cast<float>(u);
    // u is the union of the two masks. Example: nA 2000, nB 2000 and nAB 1000 give u 3000, r 0.333
    // and f 0.667.
    const float f = r < 0.5f ? 2.f * r : 1.f;
    // Each common mask point covers 8 code bits, one per kernel, so 8 nAB bits are compared per
    // shift.
    const int k = 8 * nAB;
    float best = 1.f;
    if (k != 0) {  // with no compared bit every distance is 0/0 and the best stays 1
        for (int s = 0; s < kShifts; ++s) {
            const float h = static_cast<float>(d[s]) / static_cast<float>(k);
            if (h < best) best = h;
        }
    }
    return (1.f - best) * f;
}

}  // namespace match
}  // namespace qzIrisAlg
