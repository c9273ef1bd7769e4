// The engine's matcher object.
#include "irisCompare.h"

#include "matchCg.h"

namespace qzIrisAlg {

IrisCompare::IrisCompare() {}

IrisCompare::~IrisCompare() {}

int IrisCompare::Init() { return 0; }

// The score comes from MatchCg::Run alone. The return value is 0 whatever that call does.
int IrisCompare::Run(const uint8_t* a, const uint8_t* b, int len, float* score) {
    MatchCg::Run(a, b, len, score);
    return 0;
}

}  // namespace qzIrisAlg
