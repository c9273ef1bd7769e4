// Per-frame cost of the image thread on a 3280 x 1840 stand-in frame of a synthetic person, step
// by step and as a whole (the goal is one frame in under 66 ms on one core; run it pinned, e.g.
// taskset -c 2), and the CPU share of the capture thread while the stand-in camera streams.
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "camsim_control.h"
#include "data_queue.h"
#include "eye_detect_wrap.h"
#include "img_convert.h"
#include "recv_img_handle.h"
#include "synth.h"
#include "uvc_stream_handle.h"

namespace {

// Every benchmark below decodes, scales, detects and crops at this one frame size.
constexpr int kW = 3280, kH = 1840;

// Buffers shaped like the image thread's: the encoded frame, its decoded grey plane, the scaled
// preview, its BMP, and the eye boxes with the result of the single setup detection.
struct Inputs {
    std::vector<unsigned char> jpeg;
    std::vector<unsigned char> yuv = std::vector<unsigned char>(DECODE_BUF_SIZE);
    std::vector<unsigned char> preview = std::vector<unsigned char>(PREVIEW_BUF_SIZE);
    std::vector<unsigned char> bmp = std::vector<unsigned char>(PREVIEW_BUF_SIZE);
    T_KvEyeOutput eyes{};
    int detect_result = 0;
};

// Built on first use and never freed. It renders synthetic person 1 with out_chance 0, encodes it
// as grey JPEG, decodes it once and detects eyes once. Every benchmark therefore starts from the
// same decoded frame and eye boxes.
Inputs& In() {
    static Inputs* in = [] {
        auto* i = new Inputs;
        tolvane::synth::FrameParams p;
        p.person = 1;
        p.out_chance = 0.0f;
        const auto frame = tolvane::synth::RenderFrame(11, 5, p, false);
        i->jpeg = camsim::EncodeGreyJpeg(frame.image.data, kW, kH);
        TJpeg2Yuv(i->jpeg.data(), i->jpeg.size(), kW, kH, i->yuv.data());
        EyeDetectInit();
        i->detect_result = EyeDetect(kW, kH, reinterpret_cast<char*>(i->yuv.data()), &i->eyes);
        if (i->eyes.eye_num == 0) {
            // Crop two eyes regardless, so the step is measured like on a frame with a person.
            i->eyes.eye_num = 2;
            i->eyes.eye_box[0] = {900, 600, 1300, 1000};
            i->eyes.eye_box[1] = {2000, 620, 2400, 1020};
        }
        return i;
    }();
    return *in;
}

void BM_Decode(benchmark::State& state) {
    Inputs& in = In();
    for (auto _ : state) {
        // The fit check runs inside the loop, so its cost is counted with the decode.
        TJpegYuvFits(in.jpeg.data(), in.jpeg.size(), kW, kH, DECODE_BUF_SIZE);
        benchmark::DoNotOptimize(TJpeg2Yuv(in.jpeg.data(), in.jpeg.size(), kW, kH, in.yuv.data()));
    }
    // Reports the compressed frame size, e.g. 300 kB as jpeg_kB = 300.
    state.counters["jpeg_kB"] = in.jpeg.size() / 1024.0;
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_PreviewScale(benchmark::State& state) {
    Inputs& in = In();
    for (auto _ : state) {
        // A nearest-neighbour shrink of the full grey plane straight to preview size;
        // ClobberMemory stops the writes from being optimised away.
        libyuv::ScalePlane(in.yuv.data(), kW, kW, kH, in.preview.data(), PREVIEW_WIDTH,
                           PREVIEW_WIDTH, PREVIEW_HEIGHT, libyuv::kFilterNone);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreviewScale)->Unit(benchmark::kMillisecond);

void BM_PreviewBmp(benchmark::State& state) {
    Inputs& in = In();
    QImage img;
    for (auto _ : state) {
        // Mirrors the preview into a BMP, then parses it back into a QImage. Both halves are timed
        // together.
        YUV400ToBmpMirror(in.preview.data(), PREVIEW_WIDTH, PREVIEW_HEIGHT, in.bmp.data());
        benchmark::DoNotOptimize(img.loadFromData(in.bmp.data(), PREVIEW_BMP_SIZE, "BMP"));
    }
}
BENCHMARK(BM_PreviewBmp)->Unit(benchmark::kMillisecond);

void BM_EyeDetect(benchmark::State& state) {
    Inputs& in = In();
    T_KvEyeOutput out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(EyeDetect(kW, kH, reinterpret_cast<char*>(in.yuv.data()), &out));
    }
    // eyes counts the boxes of the last timed detection; result is the return value of the setup
    // run.
    state.counters["eyes"] = out.eye_num;
    state.counters["result"] = in.detect_result;
}
BENCHMARK(BM_EyeDetect)->Unit(benchmark::kMillisecond);

void BM_CropAndEyeImages(benchmark::State& state) {
    Inputs& in = In();
    static T_IrisDataNode node;
    for (auto _ : state) {
        node.left_valid = node.right_valid = 0;
        // Crops from the setup's boxes (or the fixed pair), not from a fresh detection. copy()
        // makes each 640 x 480 QImage own its pixels, so the copying is part of the time.
        CropEyeFromYuv(kW, kH, &in.eyes, in.yuv.data(), node.left_img, node.right_img,
                       &node.left_valid, &node.right_valid);
        QImage a = QImage(node.left_img, 640, 480, 640, QImage::Format_Grayscale8).copy();
        QImage b = QImage(node.right_img, 640, 480, 640, QImage::Format_Grayscale8).copy();
        benchmark::DoNotOptimize(a.bits());
        benchmark::DoNotOptimize(b.bits());
    }
}
BENCHMARK(BM_CropAndEyeImages)->Unit(benchmark::kMillisecond);

// One pass of the image thread's loop body on the frame, without the queues' waits.
void BM_WholeFrame(benchmark::State& state) {
    Inputs& in = In();
    static T_IrisDataNode node;
    QImage img;
    for (auto _ : state) {
        TJpegYuvFits(in.jpeg.data(), in.jpeg.size(), kW, kH, DECODE_BUF_SIZE);
        TJpeg2Yuv(in.jpeg.data(), in.jpeg.size(), kW, kH, in.yuv.data());
        libyuv::ScalePlane(in.yuv.data(), kW, kW, kH, in.preview.data(), PREVIEW_WIDTH,
                           PREVIEW_WIDTH, PREVIEW_HEIGHT, libyuv::kFilterNone);
        YUV400ToBmpMirror(in.preview.data(), PREVIEW_WIDTH, PREVIEW_HEIGHT, in.bmp.data());
        T_KvEyeOutput out{};
        // This detection's boxes are discarded; the crop below uses in.eyes, so it always has the
        // same boxes to work on.
        EyeDetect(kW, kH, reinterpret_cast<char*>(in.yuv.data()), &out);
        node.left_valid = node.right_valid = 0;
        CropEyeFromYuv(kW, kH, &in.eyes, in.yuv.data(), node.left_img, node.right_img,
                       &node.left_valid, &node.right_valid);
        benchmark::DoNotOptimize(img.loadFromData(in.bmp.data(), PREVIEW_BMP_SIZE, "BMP"));
        QImage a = QImage(node.left_img, 640, 480, 640, QImage::Format_Grayscale8).copy();
        QImage b = QImage(node.right_img, 640, 480, 640, QImage::Format_Grayscale8).copy();
        benchmark::DoNotOptimize(a.bits());
        benchmark::DoNotOptimize(b.bits());
    }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);

// Reads a thread's CPU clock in seconds. It returns 0 when the clock cannot be read, which makes
// the CPU share come out too low.
double ThreadCpuSeconds(pthread_t t) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(t, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The capture thread streaming the stand-in's frames for one second; its CPU time over wall time.
void BM_CaptureThreadCpu(benchmark::State& state) {
    camsim::Reset();
    camsim::SetFrames({In().jpeg});
    CUvcStreaming cam(nullptr);
    std::atomic<bool> have_thread{false};
    pthread_t thread{};
    std::atomic<int> distances{0};
    // A functor connected without a context object runs in the emitting thread. The first online
    // report therefore records the capture thread itself, whose CPU clock is read below.
    QObject::connect(&cam, &CUvcStreaming::NotifyOnlineState, [&](bool) {
        if (!have_thread) {
            thread = pthread_self();
            have_thread = true;
        }
    });
    QObject::connect(&cam, &CUvcStreaming::NotifyDistance, [&](int) { distances++; });
    cam.start();
    while (!have_thread) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cam.SlotSetStreaming(true);
    while (distances == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = ThreadCpuSeconds(thread);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // CPU and wall time are summed over the one-second iterations; their ratio gives
        // cpu_percent.
        cpu += ThreadCpuSeconds(thread) - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const uint64_t frames = camsim::FramesFetched();
    // The stop order is: request interruption, switch streaming off, then wait for the thread to
    // finish.
    cam.requestInterruption();
    cam.SlotSetStreaming(false);
    cam.wait();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["frames"] = static_cast<double>(frames);
}
// A single one-second iteration is enough for a CPU share.
BENCHMARK(BM_CaptureThreadCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
