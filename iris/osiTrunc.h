// Conversion of floating values to int as the engine uses it everywhere: toward zero,
// not-a-number to 0, values beyond the int range to the nearest int limit.
#pragma once

#include <cmath>
#include <limits>

namespace qzIrisAlg {

inline int truncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

inline int truncToInt(float v) { return truncToInt(static_cast<double>(v)); }

}  // namespace qzIrisAlg
