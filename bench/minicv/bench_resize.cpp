// Shrinking a camera frame to the eye detector's detection image.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "miniOpencv.h"

static void BM_ResizeFrameToDetectionImage(benchmark::State& state) {
    // Uses the camera frame size, 3280 by 1840.
    const int w = 3280, h = 1840;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * w + x] = (x * 7 + y * 3) & 255;
    minicv::Mat src;
    // src only points into frame's buffer, so frame must outlive it.
    src.data = frame.data();
    src.rows = h;
    src.cols = w;
    src.channels = 1;
    for (auto _ : state) {
        // dst is new in each iteration, so its allocation is timed with the resize.
        minicv::Mat dst;
        minicv::resize(src, dst, minicv::Size(320, 359));
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_ResizeFrameToDetectionImage)->Unit(benchmark::kMicrosecond);
