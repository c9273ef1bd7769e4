// The scalar distance loop built for processors with the popcnt instruction.
#include "matchPackedBody.h"

namespace qzIrisAlg {
namespace match {

#if defined(__x86_64__)

namespace {
__attribute__((target("popcnt"))) void DistancesWithPopcnt(const uint8_t* a, const uint8_t* b,

                                                           const uint64_t (*mask)[kRowWords],
                                                           uint32_t* d) {
    DistancesBody(a, b, mask, d);
}
}  // namespace

DistanceFn DistancesPopcnt() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") ? &DistancesWithPopcnt : nullptr;
}

#else

DistanceFn DistancesPopcnt() { return nullptr; }

#endif

}  // namespace match
}  // namespace qzIrisAlg
