// Speed of one whole template extraction on a drawn eye (iris radius 110), one thread, and of
// the stages the localisation steps' benchmark does not cover: the two networks, the whole
// segmentation and the encoding.
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <vector>

#include "../../tests/iris/drawn_eye.h"
#include "encodeCg.h"
#include "irisNormalize.h"
#include "irisTemplate.h"
#include "iris_recognition_wrap.h"
#include "segOsiris.h"
#include "step_path_arg.h"

namespace {

const drawn_eye::EyeSpec kEye{{318, 242}, 110, {322, 245}, 38, 1};

struct Engine {
    cv::Mat image;
    qzIrisAlg::SegOsiris seg;
    qzIrisAlg::EncodeCg encoder;
};

// Built once and never freed. setNumThreads(0) turns off OpenCV's own threading so that every
// stage runs on one thread. IrisRecInit runs before the engines are created.
Engine& SharedEngine() {
    static Engine* engine = [] {
        cv::setNumThreads(0);
        IrisRecInit();
        auto* e = new Engine;
        e->image = drawn_eye::DrawEye(kEye);
        e->seg.Init();
        e->encoder.Init();
        return e;
    }();
    return *engine;
}

void BM_IrisRecGetFeature(benchmark::State& state) {
    const bench_iris::StepPathOf path(state);
    Engine& e = SharedEngine();
    std::vector<unsigned char> slot(FEATURE_SLOT_SIZE);
    int quality = 0;
    int result = 0;
    for (auto _ : state) {
        // The result and quality reported come from the last iteration.
        result = IrisRecGetFeature(e.image.data, slot.data(), &quality);
        benchmark::DoNotOptimize(slot.data());
    }
    state.counters["result"] = result;
    state.counters["quality"] = quality;
}
BENCHMARK(BM_IrisRecGetFeature)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMillisecond);

void BM_IrisBoxDetector(benchmark::State& state) {
    Engine& e = SharedEngine();
    // The minicv wrapper points at the drawn eye's pixels without copying them.
    minicv::Mat wrapped{};
    wrapped.data = e.image.data;
    wrapped.rows = e.image.rows;
    wrapped.cols = e.image.cols;
    wrapped.channels = 1;
    size_t boxes = 0;
    for (auto _ : state) boxes = e.seg.detector().DetectAll(wrapped).size();
    wrapped.data = nullptr;
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_IrisBoxDetector)->Unit(benchmark::kMillisecond);

void BM_CoarseLocalisation(benchmark::State& state) {
    const bench_iris::StepPathOf path(state);
    Engine& e = SharedEngine();
    int result = 0;
    for (auto _ : state) {
        qzIrisAlg::OsiCircle pupil, iris;
        cv::Mat reflections;
        int quality = 0;
        // result keeps the return value of the last localisation.
        result = e.seg.GetInnerOutterCircleDL(e.image, 41, 161, 131, 361, pupil, iris, reflections,
                                              &quality, IRIS_QUALITY_THRESHOLD);
    }
    state.counters["result"] = result;
}
BENCHMARK(BM_CoarseLocalisation)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMillisecond);

void BM_SegmentationNetwork(benchmark::State& state) {
    Engine& e = SharedEngine();
    // A 257 x 257 view of columns 190 to 446 and rows 114 to 370 of the drawn eye, shared and not
    // copied.
    const cv::Mat region = e.image(cv::Rect(190, 114, 257, 257));
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(region.size(), CV_8UC1);
        e.seg.IrisSegmentDl(region, mask);
        benchmark::DoNotOptimize(mask.data);
    }
}
BENCHMARK(BM_SegmentationNetwork)->Unit(benchmark::kMillisecond);

void BM_WholeSegmentation(benchmark::State& state) {
    const bench_iris::StepPathOf path(state);
    Engine& e = SharedEngine();
    int result = 0;
    for (auto _ : state) {
        // Fresh zeroed output images on every pass, so their allocation is part of the time.
        cv::Mat norm_image(NORM_IRIS_HEIGHT, NORM_IRIS_WIDTH, CV_8UC1, cv::Scalar(0));
        cv::Mat norm_mask(NORM_IRIS_HEIGHT, NORM_IRIS_WIDTH, CV_8UC1, cv::Scalar(0));
        int quality = 0;
        result = e.seg.Run(e.image, 0, IRIS_QUALITY_THRESHOLD, norm_image, norm_mask, &quality);
    }
    state.counters["result"] = result;
}
BENCHMARK(BM_WholeSegmentation)->Apply(bench_iris::BothPaths)->Unit(benchmark::kMillisecond);

}  // namespace
