// One encoding of a normalised iris into a template payload.
#include <benchmark/benchmark.h>

#include "encodeCg.h"
#include "step_path_arg.h"

// Encodes random pixels (seed 1, so every run has the same input) under a mask of 255 everywhere.
// Each of the two step paths chosen through StepPathOf is timed.
static void BM_EncodeRun(benchmark::State& state) {
    const bench_iris::StepPathOf path(state);
    qzIrisAlg::EncodeCg enc;
    enc.Init();
    cv::Mat image(64, 512, CV_8UC1), mask(64, 512, CV_8UC1, cv::Scalar(255));
    cv::RNG(1).fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::Mat feature(1, FEATURE_PAYLOAD_LEN, CV_8UC1);
    for (auto _ : state) {
        enc.Run(image, mask, feature);
        benchmark::DoNotOptimize(feature.data);
    }
}
BENCHMARK(BM_EncodeRun)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMicrosecond);
