// Packed-bit matcher: padded payload copies, the generic distance loop, the score and the
// dispatch.
#include "matchPacked.h"

#include <cstring>

#include "matchPackedBody.h"

namespace qzIrisAlg {
namespace match {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "payload words are read little-endian");

PaddedPayload::PaddedPayload(const uint8_t* payload) {
    std::memcpy(bytes, payload, FEATURE_PAYLOAD_LEN);
    std::memset(bytes + FEATURE_PAYLOAD_LEN, 0, kPad);
}

void DistancesGeneric(const uint8_t* a, const uint8_t* b, const uint64_t (*mask)[kRowWords],
                      uint32_t* d) {
    DistancesBody(a, b, mask, d);
}

DistanceFn BestDistances() {
    static const DistanceFn best = [] {
        if (DistanceFn f = DistancesAvx2()) return f;
        if (DistanceFn f = DistancesPopcnt()) return f;
        return &DistancesGeneric;
    }();
    return best;
}

float Score(int nA, int nB, int nAB, const uint32_t* d) {
    const int u = nA + nB - nAB;
    if (u == 0) return 0.f;
    const float r = static_cast<float>(nAB) / static_cast<float>(u);
    const float f = r < 0.5f ? 2.f * r : 1.f;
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

float Compare(const uint8_t* a, const uint8_t* b, DistanceFn distances) {
    uint64_t maskA[APP_POINT_ROWS][kRowWords], maskB[APP_POINT_ROWS][kRowWords];
    std::memcpy(maskA, a, FEATURE_MASK_LEN);
    std::memcpy(maskB, b, FEATURE_MASK_LEN);
    uint64_t common[APP_POINT_ROWS][kRowWords];
    int nA = 0, nB = 0, nAB = 0;
    for (int r = 0; r < APP_POINT_ROWS; ++r) {
        for (int j = 0; j < kRowWords; ++j) {
            common[r][j] = maskA[r][j] & maskB[r][j];
            nA += __builtin_popcountll(maskA[r][j]);
            nB += __builtin_popcountll(maskB[r][j]);
            nAB += __builtin_popcountll(common[r][j]);
        }
    }
    uint32_t d[kShifts] = {};
    if (nAB != 0) {
        const PaddedPayload pa(a), pb(b);
        distances(pa.bytes, pb.bytes, common, d);
    }
    return Score(nA, nB, nAB, d);
}

}  // namespace match
}  // namespace qzIrisAlg
