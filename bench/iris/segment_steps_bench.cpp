// Mask refinement, full quality score and normalisation on a 361 by 361 region with an iris of
// radius 110, one thread.
#include <benchmark/benchmark.h>

#include "../../tests/iris/ring_scene.h"
#include "irisNormalize.h"
#include "irisQuality.h"
#include "refineIrisMask.h"

namespace {

void BM_RefineIrisMask1(benchmark::State& state) {
    // The scene is built outside the loop, so only the step is timed.
    const testing_iris::RingScene s;
    cv::Mat refined;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qzIrisAlg::RefineIrisMask1(
            s.image, s.ringMask, s.pupilMask, s.reflection, s.pupil, s.iris, refined));
    }
}
BENCHMARK(BM_RefineIrisMask1)->Unit(benchmark::kMicrosecond);

void BM_IrisQualityAccess(benchmark::State& state) {
    const testing_iris::RingScene s;
    // The refined mask is the ring mask minus the reflection pixels. This makes the score
    // independent of RefineIrisMask1.
    const cv::Mat refined = s.ringMask & ~s.reflection;
    int q = 0;
    for (auto _ : state) {
        // The same contour mask is passed in both contour positions. The region is 361 by 361,
        // with its corner at (140, 60).
        qzIrisAlg::irisQualityAccess(s.image, s.pupilMask, refined, s.ringMask, s.contourMask,
                                     s.contourMask, s.iris, s.pupil, cv::Rect(140, 60, 361, 361),
                                     &q);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_IrisQualityAccess)->Unit(benchmark::kMicrosecond);

void BM_IrisNormalize(benchmark::State& state) {
    const testing_iris::RingScene s;
    // Both contours are circles around the scene's centres, with radii 40 and 110, matching the
    // scene's sizes.
    const testing_iris::Contour pupil = testing_iris::CircleContour(s.pupil.getCenter(), 40);
    const testing_iris::Contour iris = testing_iris::CircleContour(s.iris.getCenter(), 110);
    // The output buffers are allocated once, at 64 rows by 512 columns, outside the timing.
    cv::Mat normImage(64, 512, CV_8UC1), normMask(64, 512, CV_8UC1);
    for (auto _ : state) {
        qzIrisAlg::IrisNormalize(s.image, s.ringMask, pupil.angles, pupil.points, iris.angles,
                                 iris.points, normImage, normMask);
        benchmark::DoNotOptimize(normImage.data);
    }
}
BENCHMARK(BM_IrisNormalize)->Unit(benchmark::kMicrosecond);

}  // namespace
