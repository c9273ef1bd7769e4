// Speed of the localisation steps on one drawn eye with an iris radius of 110 pixels, on one
// thread: reflection filling and the circle searches at the working scale, the pupil
// refinement and the iris contour tracing in the full-resolution crop.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>

#include "../../tests/iris/drawn_eye.h"
#include "step_path_arg.h"

namespace {

struct Inputs {
    cv::Mat image;
    drawn_eye::Working working;
    qzIrisAlg::OsiCircle workPupil, workIris;
    drawn_eye::Crop crop;
    cv::Mat equalised;
    int irisLow = 0, irisHigh = 0;
};

// Builds the shared inputs on the first call. A function-local static is initialised only once, so
// every benchmark reuses the same inputs. Each benchmark then times one step on what the steps
// before it produced, the same inputs that step gets in the full chain.
const Inputs& SharedInputs() {
    static const Inputs inputs = [] {
        // An argument of 0 makes OpenCV run its parallel regions sequentially, so every figure is
        // for a single thread.
        cv::setNumThreads(0);
        // Every benchmark in this file uses this one eye, so changing it changes all the figures.
        const drawn_eye::EyeSpec eye{{318, 242}, 110, {322, 245}, 38, 1};
        Inputs in;
        in.image = drawn_eye::DrawEye(eye);
        in.working = drawn_eye::MakeWorking(in.image, eye);
        const drawn_eye::Working& w = in.working;
        // The working-scale pupil found here feeds the iris radius range, the iris search and the
        // crop. BM_DetectPupil4 times this same call.
        qzIrisAlg::DetectPupil4(w.filled, w.ux, w.uy, w.dmin, w.dmax, w.pupilRegion, in.workPupil);
        // The range depends on the pupil radius found above. It is kept for BM_DetectIrisFast3, so
        // that benchmark times only the search.
        drawn_eye::IrisRange(w, in.workPupil.getRadius(), in.irisLow, in.irisHigh);
        qzIrisAlg::DetectIrisFast3(w.filled, w.ux, w.uy, in.irisLow, in.irisHigh,
                                   in.workPupil.getCenter(), drawn_eye::IrisShift(in.workPupil),
                                   in.workIris);
        in.crop = drawn_eye::MakeCrop(in.image, w, in.workPupil, in.workIris);
        // The equalised crop uses a clip limit of 1.0 on 8 by 8 tiles. Only the contour tracing
        // benchmark reads it; the other crop steps use the raw crop.
        cv::createCLAHE(1.0, cv::Size(8, 8))->apply(in.crop.work, in.equalised);
        return in;
    }();
    return inputs;
}

void BM_FillWhiteHoles4(benchmark::State& state) {
    const Inputs& in = SharedInputs();
    const cv::Mat& small = in.working.small;
    // One output Mat is declared outside the loop and serves every iteration.
    cv::Mat filled;
    for (auto _ : state) {
        // The last argument is one hundredth of the pixel count, by integer division: a 320 by 240
        // image gives 768.
        cv::Mat mask = qzIrisAlg::FillWhiteHoles4(small, filled, 5, 3, small.total() / 100);
        benchmark::DoNotOptimize(mask.data);
    }
    // The label reports the working-scale size, because the time depends on it.
    state.SetLabel(std::to_string(small.cols) + "x" + std::to_string(small.rows));
}
BENCHMARK(BM_FillWhiteHoles4)->Unit(benchmark::kMicrosecond);

void BM_DetectPupil4(benchmark::State& state) {
    // Sets the step path from the benchmark's argument. Its destructor restores the fast path when
    // the function returns.
    const bench_iris::StepPathOf path(state);
    const Inputs& in = SharedInputs();
    const drawn_eye::Working& w = in.working;
    qzIrisAlg::OsiCircle pupil;
    for (auto _ : state) {
        qzIrisAlg::DetectPupil4(w.filled, w.ux, w.uy, w.dmin, w.dmax, w.pupilRegion, pupil);
        benchmark::DoNotOptimize(pupil);
    }
}
BENCHMARK(BM_DetectPupil4)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMicrosecond);

void BM_DetectIrisFast3(benchmark::State& state) {
    const bench_iris::StepPathOf path(state);
    const Inputs& in = SharedInputs();
    const drawn_eye::Working& w = in.working;
    // The shift is computed once, outside the loop, so only the search is timed.
    const int shift = drawn_eye::IrisShift(in.workPupil);
    qzIrisAlg::OsiCircle iris;
    for (auto _ : state) {
        qzIrisAlg::DetectIrisFast3(w.filled, w.ux, w.uy, in.irisLow, in.irisHigh,
                                   in.workPupil.getCenter(), shift, iris);
        benchmark::DoNotOptimize(iris);
    }
}
BENCHMARK(BM_DetectIrisFast3)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMicrosecond);

void BM_RefinePupilCircle(benchmark::State& state) {
    const bench_iris::StepPathOf path(state);
    const Inputs& in = SharedInputs();
    for (auto _ : state) {
        // The crop's pupil is copied again in each iteration. Every refinement then starts from
        // the same circle, not from the previous iteration's result.
        qzIrisAlg::OsiCircle pupil = in.crop.pupil;
        qzIrisAlg::RefinePupilCircle(in.crop.work, pupil);
        benchmark::DoNotOptimize(pupil);
    }
    state.SetLabel("pupil radius " + std::to_string(in.crop.pupil.getRadius()));
}
BENCHMARK(BM_RefinePupilCircle)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMicrosecond);

void BM_GetIrisCoarseContour4(benchmark::State& state) {
    const Inputs& in = SharedInputs();
    const int radius = in.crop.iris.getRadius();
    std::vector<float> angles;
    std::vector<cv::Point> contour;
    int rmin = 0, rmax = 0;
    for (auto _ : state) {
        // rmin, rmax, angles and contour are outputs reused across iterations. The label after the
        // loop reports the values left by the last iteration.
        qzIrisAlg::GetIrisCoarseContour4(in.equalised, in.crop.iris, drawn_eye::IrisStep(radius),
                                         in.crop.pupil.getCenter(), rmin, rmax, angles, contour);
        benchmark::DoNotOptimize(contour.data());
    }
    state.SetLabel(std::to_string(angles.size()) + " angles, radii " + std::to_string(rmin) + ".." +
                   std::to_string(rmax));
}
BENCHMARK(BM_GetIrisCoarseContour4)->Unit(benchmark::kMicrosecond);

}  // namespace
