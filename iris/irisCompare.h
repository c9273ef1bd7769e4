// The engine's matcher object, as the facade holds it.
#pragma once

#include <cstdint>

namespace qzIrisAlg {

class IrisCompare {
  public:
    IrisCompare();
    ~IrisCompare();

    // Always 0.
    int Init();
    // MatchCg::Run(a, b, len, score), then 0. Thread-safe.
    int Run(const uint8_t* a, const uint8_t* b, int len, float* score);
};

}  // namespace qzIrisAlg
