// One eye detection on a camera-sized frame, whole and split into its stages: the shrink to the
// detection image, the first network over the pyramid, and the second and third networks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "eye_detect_wrap.h"
#include "eye_frames.h"
#include "kv_eye_detect.h"
#include "mtcnn.h"

namespace {

constexpr int kWidth = 3280;
constexpr int kHeight = 1840;

// The frame, the detection scale, the networks and the boxes each stage passes on are built once
// and shared by every stage benchmark.
struct Setup {
    std::vector<char> frame = MakeEyeFrame(kWidth, kHeight);
    // The smallest face size is a seventh of the shorter side: min(3280 / 7, 1840 / 7) = min(468,
    // 262) = 262.
    KvEyeScale scale = KvEyeDetScale(kWidth, kHeight, std::min(kWidth / 7, kHeight / 7));
    MtcnnDetector detector;
    bool loaded = false;
    minicv::Mat image;  // the detection image
    std::vector<DetInfo> p_boxes, r_boxes;

    Setup() {
        loaded = detector.CreateNetColor() == 0;
        minicv::Mat src;
        src.data = reinterpret_cast<uint8_t*>(frame.data());
        src.rows = kHeight;
        src.cols = kWidth;
        src.channels = 1;
        // The shrink runs even when the networks fail to load, so image always exists.
        minicv::resize(src, image, minicv::Size(scale.det_width, scale.det_height));
        if (!loaded) return;
        detector.SetMinDetSize(scale.min_size);
        // The same order as a detection: P-net, refine, NMS, then R-net on the survivors, refine,
        // NMS.
        p_boxes = detector.Pnet_Detect(image);
        detector.Refine(p_boxes, image.rows, image.cols, true);
        detector.Nms(p_boxes, detector.nms_threshold[0], "union");
        r_boxes = detector.Rnet_Detect(image, p_boxes);
        detector.Refine(r_boxes, image.rows, image.cols, true);
        detector.Nms(r_boxes, detector.nms_threshold[1], "union");
        // Untrained networks may pass nothing on; a fixed grid of boxes keeps the later stages
        // measurable.
        if (p_boxes.empty()) p_boxes = Grid();
        if (r_boxes.empty()) r_boxes = Grid();
    }

    // Builds 60 x 60 boxes every 40 pixels, each fully inside the image; x2 = x + 59 is inclusive,
    // so the area is 3600. Example: a 120-column image gives x = 0 and 40, because 80 + 60 > 120.
    std::vector<DetInfo> Grid() const {
        std::vector<DetInfo> boxes;
        for (int y = 0; y + 60 <= image.rows; y += 40) {
            for (int x = 0; x + 60 <= image.cols; x += 40) {
                DetInfo b{};
                b.score = 0.9f;
                b.x1 = x;
                b.y1 = y;
                b.x2 = x + 59;
                b.y2 = y + 59;
                b.area = 3600.f;
                boxes.push_back(b);
            }
        }
        return boxes;
    }
};

Setup& shared() {
    static Setup s;
    return s;
}

void BM_EyeDetect(benchmark::State& state) {
    // The static runs EyeDetectInit once for all repetitions.
    static const int init = EyeDetectInit();
    (void)init;
    std::vector<char>& frame = shared().frame;
    T_KvEyeOutput out;
    for (auto _ : state) {
        // A nonzero return marks the run as skipped and ends the loop.
        const int r = EyeDetect(kWidth, kHeight, frame.data(), &out);
        if (r != 0) {
            state.SkipWithError("the detector did not run (networks not loaded)");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EyeDetect)->Unit(benchmark::kMillisecond);

void BM_StageResize(benchmark::State& state) {
    Setup& s = shared();
    minicv::Mat src;
    src.data = reinterpret_cast<uint8_t*>(s.frame.data());
    src.rows = kHeight;
    src.cols = kWidth;
    src.channels = 1;
    for (auto _ : state) {
        minicv::Mat image;
        minicv::resize(src, image, minicv::Size(s.scale.det_width, s.scale.det_height));
        benchmark::DoNotOptimize(image.data);
    }
}
BENCHMARK(BM_StageResize)->Unit(benchmark::kMicrosecond);

void BM_StagePnetPyramid(benchmark::State& state) {
    Setup& s = shared();
    if (!s.loaded) {
        state.SkipWithError("networks not loaded");
        return;
    }
    size_t found = 0;
    // candidates counts what the last P-net pass returned.
    for (auto _ : state) found = s.detector.Pnet_Detect(s.image).size();
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_StagePnetPyramid)->Unit(benchmark::kMillisecond);

void RunStage(benchmark::State& state, bool third) {
    Setup& s = shared();
    if (!s.loaded) {
        state.SkipWithError("networks not loaded");
        return;
    }
    std::vector<DetInfo>& in = third ? s.r_boxes : s.p_boxes;
    for (auto _ : state) {
        // Each pass works on a fresh copy, so every iteration starts from the same boxes even if
        // the stage changes its input.
        std::vector<DetInfo> boxes = in;
        auto out =
            third ? s.detector.Onet_Detect(s.image, boxes) : s.detector.Rnet_Detect(s.image, boxes);
        benchmark::DoNotOptimize(out.data());
    }
    // time_per_box multiplies boxes by iterations and divides by time to get boxes per second,
    // then inverts that. Example: 500 boxes in 5 ms gives 10 µs per box.
    state.counters["boxes"] = static_cast<double>(in.size());
    // Seconds per box, printed with an SI prefix (u = microseconds).
    state.counters["time_per_box"] = benchmark::Counter(
        static_cast<double>(in.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StageRnet(benchmark::State& state) { RunStage(state, false); }
void BM_StageOnet(benchmark::State& state) { RunStage(state, true); }
BENCHMARK(BM_StageRnet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageOnet)->Unit(benchmark::kMillisecond);

}  // namespace
