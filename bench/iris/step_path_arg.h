// The classical steps' benchmarks take one argument, fast: 0 times the reference path (the dense
// filters), 1 the fast one, so that one run shows both on the same inputs.
#pragma once

#include <benchmark/benchmark.h>

#include "stepPath.h"

namespace bench_iris {

// Selects the path of the benchmark's argument for its lifetime.
class StepPathOf {
  public:
    explicit StepPathOf(const benchmark::State& state) {
        qzIrisAlg::SetStepPath(state.range(0) ? qzIrisAlg::StepPath::Fast
                                              : qzIrisAlg::StepPath::Reference);
    }
    ~StepPathOf() { qzIrisAlg::SetStepPath(qzIrisAlg::StepPath::Fast); }
    StepPathOf(const StepPathOf&) = delete;
    StepPathOf& operator=(const StepPathOf&) = delete;
};

// Registers both paths of a benchmark.
inline void BothPaths(benchmark::internal::Benchmark* b) { b->ArgName("fast")->Arg(0)->Arg(1); }

}  // namespace bench_iris
