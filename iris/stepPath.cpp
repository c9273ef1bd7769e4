// The process-wide choice between the fast and the reference classical steps.
#include "stepPath.h"

#include <atomic>

namespace qzIrisAlg {

namespace {
std::atomic<StepPath> g_path{StepPath::Fast};
}

void SetStepPath(StepPath path) { g_path.store(path, std::memory_order_relaxed); }

StepPath CurrentStepPath() { return g_path.load(std::memory_order_relaxed); }

}  // namespace qzIrisAlg
