// Rendering speed of eye images and whole frames on one core.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "synth.h"

namespace {

using tolvane::synth::RenderEye;
using tolvane::synth::RenderFrame;

// A set of 64 people seen again and again, as in tests and the stand-in camera.
void BM_EyeImage(benchmark::State& state) {
    cv::setNumThreads(1);
    uint64_t seed = 1;
    for (auto _ : state) {
        auto s = RenderEye(seed, static_cast<uint32_t>(seed % 64), static_cast<int>(seed & 1));
        benchmark::DoNotOptimize(s.image.data);
        ++seed;
    }
    state.counters["images/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EyeImage)->Unit(benchmark::kMillisecond);

// A new person every time, as in training: the iris texture is built for each image.
void BM_EyeImageNewIdentity(benchmark::State& state) {
    cv::setNumThreads(1);
    uint64_t seed = 1;
    for (auto _ : state) {
        auto s = RenderEye(seed, static_cast<uint32_t>(1000000 + seed), 0);
        benchmark::DoNotOptimize(s.image.data);
        ++seed;
    }
    state.counters["images/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EyeImageNewIdentity)->Unit(benchmark::kMillisecond);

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
