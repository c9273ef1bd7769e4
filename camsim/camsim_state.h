// Internal state of the stand-in camera, shared by its libusb and libuvc halves. One global
// object guarded by one mutex; it is never destroyed, so threads that outlive main stay safe.
#pragma once

#include <libuvc/libuvc.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "camsim_control.h"

struct libusb_device_handle {
    uvc_device_handle* owner;
};

struct uvc_context {
    int unused;
};

struct uvc_device {
    uint64_t generation;  // the plug-in this device belongs to
    int refs;
};

struct uvc_stream_handle;

struct uvc_device_handle {
    uvc_device* dev;
    libusb_device_handle usb;
    bool closed;
    uvc_stream_handle* stream;
};

using Frame = std::shared_ptr<const std::vector<uint8_t>>;

struct uvc_stream_handle {
    uvc_device_handle* devh;
    bool running;
    bool stop_request;
    std::thread pacer;
    uint64_t last_polled;  // sequence of the last frame handed out
    uint64_t wake_gen;     // wake-ups without a frame (unplug, stop) seen so far
    Frame held;            // keeps the last fetched frame's bytes alive until the next fetch
    uvc_frame_t frame;
};

namespace camsim {

using Clock = std::chrono::steady_clock;

struct State {
    std::mutex mu;
    std::condition_variable frame_cv;  // new frame, wake-up or stop

    bool plugged = true;
    uint64_t generation = 1;
    int other_devices = 1;
    bool bad_first = false;
    int default_contexts = 0;
    uint64_t scans = 0;

    std::vector<std::pair<double, uint16_t>> distance_script{{0.0, 350}};
    Clock::time_point script_start = Clock::now();
    int distance_fail_count = 0;
    int distance_fail_result = 0;
    uint8_t version[64] = {};
    int version_delivered = 64;

    int fetch_fail_count = 0;
    int fetch_fail_result = 0;
    int damage_count = 0;
    Damage damage_kind = Damage::kTruncated;
    std::map<Step, int> fail_next;
    double wait_scale = 1.0;

    std::vector<Frame> frames;  // the loop; a background renderer may still append
    uint64_t source_gen = 0;    // bumps when the source changes, so old renderers stop
    bool want_default_frames = true;
    int pending_identity = -1;  // a synthetic person to render once the camera is first used
    int pending_count = 0;
    std::vector<std::thread> renderers;  // joined by Reset
    int renderers_running = 0;           // started and not yet returned
    std::condition_variable renderer_ended;

    // The newest published frame of the running stream.
    Frame latest;
    uint64_t latest_seq = 0;
    struct timeval latest_time = {0, 0};
    uint64_t wake_gen = 0;
    uint64_t frames_fetched = 0;
    bool stream_running = false;

    int led = -1;
    int vcm = -1;
    std::vector<ControlRequest> requests;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<uvc_device_handle>> closed_handles;  // never reused while alive
};

// The one state; the environment is read the first time.
State& St();
// Applies the stand-in's environment variables to the first state (camsim_env.cpp).
void ApplyEnvironment(State& s);
// Under St().mu: fails the step once when so set; returns the code or 0.
int TakeFailure(State& s, Step step);
void Log(State& s, std::string text);
// Under St().mu: the distance reading now.
uint16_t DistanceNow(const State& s);
// Under St().mu: makes sure some frame source is loaded (the test pattern by default).
void EnsureFrames(State& s);
// Stops and joins the synthetic renderers (the source changes); takes St().mu itself.
void StopRenderers();
// The same, as an exit handler, which waits a bounded time for them.
void StopRenderersAtExit();
// Under St().mu: starts the synthetic person the environment asked for, once.
void StartPendingRender(State& s);
// The pacing thread of a started stream.
void PaceStream(uvc_stream_handle* strmh);

}  // namespace camsim
