// The scalar matcher built for processors with the popcnt instruction.
#include "matchPackedBody.h"

namespace qzIrisAlg {
namespace match {

#if defined(__x86_64__)

namespace {
// Built with popcnt enabled, so the inlined scalar loop's population counts can compile to that
// instruction; the payloads are first copied into padded buffers, because WordAt reads 16 bytes
// from each starting byte.
__attribute__((target("popcnt"))) void DistancesWithPopcnt(const uint8_t* a, const uint8_t* b,
                                                           const uint64_t (*mask)[kRowWords],
                                                           uint32_t* d) {
    PaddedDistancesBody(a, b, mask, d);
}

__attribute__((target("popcnt"))) float CompareWithPopcnt(const uint8_t* a, const uint8_t* b) {
    return CompareBody<&DistancesWithPopcnt>(a, b);
}
}  // namespace

// Returns null when the processor lacks popcnt, so the caller can fall back to another build.
CompareFn ComparePopcnt() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") ? &CompareWithPopcnt : nullptr;
}

#else

// Off x86-64 this build is never offered.
CompareFn ComparePopcnt() { return nullptr; }

#endif

}  // namespace match
}  // namespace qzIrisAlg
