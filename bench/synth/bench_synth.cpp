// Rendering speed of eye images and whole frames on one core.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "synth.h"

namespace {

using tolvane::synth::RenderEye;
using tolvane::synth::RenderFrame;

// Arg 0: a set of 64 people seen again and again, as in tests and the stand-in camera (their
// iris textures come from the cache). Arg 1: a new person every time, as in training, so that
// each image builds its iris texture.
void BM_EyeImage(benchmark::State& state) {
    cv::setNumThreads(1);
    const bool fresh = state.range(0) != 0;
    uint64_t seed = 1;
    for (auto _ : state) {
        const uint32_t id =
            fresh ? static_cast<uint32_t>(1000000 + seed) : static_cast<uint32_t>(seed % 64);
        auto s = RenderEye(seed, id, static_cast<int>(seed & 1));
        benchmark::DoNotOptimize(s.image.data);
        ++seed;
    }
    state.counters["images/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EyeImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
    cv::setNumThreads(1);
    uint64_t seed = 1;
    for (auto _ : state) {
        auto f = RenderFrame(seed, static_cast<uint32_t>(seed % 64), tolvane::synth::FrameParams(),
                             state.range(0) != 0);
        benchmark::DoNotOptimize(f.image.data);
        ++seed;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
