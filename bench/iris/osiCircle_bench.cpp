// Speed of the least-squares circle fit on an iris-sized contour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "osiCircle.h"

static void BM_CircleFitting(benchmark::State& state) {
    std::vector<cv::Point> pts;
    // Places 400 integer points on a circle of radius 110 around (180, 180). y is negated, so i =
    // 100 (a = pi/2) gives (180, 70).
    for (int i = 0; i < 400; ++i) {
        const double a = i * 2 * M_PI / 400;
        pts.emplace_back(static_cast<int>(180 + 110 * std::cos(a)),
                         static_cast<int>(180 - 110 * std::sin(a)));
    }
    qzIrisAlg::OsiCircle c;
    for (auto _ : state) {
        c.computeCircleFitting(pts);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CircleFitting);
