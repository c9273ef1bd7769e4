// The stand-in camera's state, its control interface and its frame pacing.
#include "camsim_state.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "camsim_frames.h"

namespace camsim {

namespace {

std::vector<std::pair<double, uint16_t>> ParseDistance(const char* text) {
    std::vector<std::pair<double, uint16_t>> script;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t colon = item.find(':');
        char* end = nullptr;
        if (colon == std::string::npos) {
            const long v = strtol(item.c_str(), &end, 10);
            if (end != item.c_str() && v >= 0 && v <= 65535) {
                script.emplace_back(0.0, static_cast<uint16_t>(v));
            }
            continue;
        }
        const double t = strtod(item.substr(0, colon).c_str(), nullptr);
        const std::string value = item.substr(colon + 1);
        const long v = strtol(value.c_str(), &end, 10);
        if (end != value.c_str() && v >= 0 && v <= 65535) {
            script.emplace_back(t, static_cast<uint16_t>(v));
        }
    }
    std::sort(script.begin(), script.end());
    return script;
}

int EnvInt(const char* name, int fallback) {
    const char* v = getenv(name);
    if (v == nullptr || *v == 0) {
        return fallback;
    }
    return atoi(v);
}

// The first state follows the person running the program.
void ApplyEnvironment(State& s) {
    if (EnvInt("CAMSIM_ABSENT", 0) == 1) {
        s.plugged = false;
    }
    if (const char* d = getenv("CAMSIM_DISTANCE")) {
        auto script = ParseDistance(d);
        if (!script.empty()) {
            s.distance_script = script;
        }
    }
    const char* dir = getenv("CAMSIM_JPEG_DIR");
    if (dir != nullptr && *dir != 0) {
        auto frames = LoadJpegDir(dir);
        if (!frames.empty()) {
            s.frames = std::move(frames);
            s.want_default_frames = false;
            return;
        }
    }
    const int identity = std::max(0, EnvInt("CAMSIM_PERSON", 1));
    const int count = std::clamp(EnvInt("CAMSIM_FRAMES", 30), 1, 300);
    s.want_default_frames = false;
    s.pending_identity = identity;
    s.pending_count = count;
}

void ResetLocked(State& s) {
    s.plugged = true;
    s.generation++;
    s.other_devices = 1;
    s.bad_first = false;
    s.distance_script = {{0.0, 350}};
    s.script_start = Clock::now();
    s.distance_fail_count = 0;
    s.distance_fail_result = 0;
    std::fill(std::begin(s.version), std::end(s.version), 0);
    s.version_delivered = 64;
    s.fetch_fail_count = 0;
    s.fetch_fail_result = 0;
    s.damage_count = 0;
    s.fail_next.clear();
    s.wait_scale = 1.0;
    s.frames.clear();
    s.source_gen++;
    s.want_default_frames = true;
    s.pending_identity = -1;
    s.led = -1;
    s.vcm = -1;
    s.frames_fetched = 0;
    s.scans = 0;
    s.requests.clear();
    s.calls.clear();
    s.closed_handles.clear();
}

Frame Damaged(const Frame& f, Damage kind) {
    auto copy = std::make_shared<std::vector<uint8_t>>(*f);
    switch (kind) {
        case Damage::kTruncated:
            copy->resize(std::min<size_t>(copy->size(), 2000));
            break;
        case Damage::kGarbage:
            for (size_t i = 0; i < copy->size() && i < 4096; ++i) {
                (*copy)[i] = static_cast<uint8_t>(i * 37 + 11);
            }
            break;
        case Damage::kOversize:
            copy->resize(4194304 + 4096, 0);
            break;
    }
    return copy;
}

}  // namespace

State& St() {
    static State* state = [] {
        auto* s = new State;
        ApplyEnvironment(*s);
        return s;
    }();
    return *state;
}

int TakeFailure(State& s, Step step) {
    auto it = s.fail_next.find(step);
    if (it == s.fail_next.end()) {
        return 0;
    }
    const int code = it->second;
    s.fail_next.erase(it);
    return code;
}

void Log(State& s, std::string text) { s.calls.push_back(std::move(text)); }

uint16_t DistanceNow(const State& s) {
    const double t = std::chrono::duration<double>(Clock::now() - s.script_start).count();
    uint16_t value = s.distance_script.empty() ? 0 : s.distance_script.front().second;
    for (const auto& step : s.distance_script) {
        if (step.first <= t) {
            value = step.second;
        }
    }
    return value;
}

void EnsureFrames(State& s) {
    if (s.frames.empty() && s.want_default_frames) {
        s.frames.push_back(TestPatternFrame());
    }
}

namespace {

// One pass of the pacer: the next frame of the loop, unless the camera is gone or none is ready.
void PublishFrame(State& s, uvc_stream_handle* strmh) {
    if (!s.plugged || strmh->devh->dev->generation != s.generation) {
        return;
    }
    EnsureFrames(s);
    if (s.frames.empty()) {
        return;  // the background renderer has not finished its first frame
    }
    Frame f = s.frames[s.latest_seq % s.frames.size()];
    if (s.damage_count > 0) {
        s.damage_count--;
        f = Damaged(f, s.damage_kind);
    }
    s.latest = std::move(f);
    s.latest_seq++;
    gettimeofday(&s.latest_time, nullptr);
    s.frame_cv.notify_all();
}

}  // namespace

void PaceStream(uvc_stream_handle* strmh) {
    State& s = St();
    std::unique_lock<std::mutex> lk(s.mu);
    const auto period = std::chrono::nanoseconds(1000000000LL / kFps);
    // Each frame is due one period after the previous pass ended, so that frames never come in
    // bursts, also after a stall of the machine or a slow first frame.
    auto next = Clock::now() + period;
    while (!strmh->stop_request) {
        s.frame_cv.wait_until(lk, next, [&] { return strmh->stop_request; });
        if (strmh->stop_request) {
            break;
        }
        PublishFrame(s, strmh);
        next = Clock::now() + period;
    }
}

void StartPendingRender(State& s) {
    if (s.pending_identity >= 0) {
        StartSyntheticRender(s, static_cast<uint32_t>(s.pending_identity), s.pending_count);
        s.pending_identity = -1;
    }
}

void StopRenderers() {
    State& s = St();
    std::vector<std::thread> renderers;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        s.source_gen++;
        renderers.swap(s.renderers);
    }
    // They stop after their current frame, having seen the source change.
    for (auto& r : renderers) r.join();
}

void StopRenderersAtExit() { StopRenderers(); }

void Reset() {
    {
        State& s = St();
        std::lock_guard<std::mutex> lk(s.mu);
        ResetLocked(s);
    }
    StopRenderers();
}

void Plug() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (!s.plugged) {
        s.plugged = true;
        s.generation++;
        Log(s, "plug");
    }
}

void Unplug() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.plugged) {
        s.plugged = false;
        s.generation++;
        s.wake_gen++;
        s.frame_cv.notify_all();
        Log(s, "unplug");
    }
}

bool IsPlugged() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.plugged;
}

void SetOtherDevices(int count, bool bad_first) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.other_devices = std::max(0, count);
    s.bad_first = bad_first;
}

void SetDistance(uint16_t reading) { SetDistanceScript({{0.0, reading}}); }

void SetDistanceScript(const std::vector<std::pair<double, uint16_t>>& script) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.distance_script = script;
    std::sort(s.distance_script.begin(), s.distance_script.end());
    s.script_start = Clock::now();
}

void FailDistanceReads(int count, int result) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.distance_fail_count = count;
    s.distance_fail_result = result;
}

void SetVersionBlock(const uint8_t* block64, int delivered) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    std::copy(block64, block64 + 64, s.version);
    s.version_delivered = std::clamp(delivered, 0, 64);
}

void FailFetches(int count, int result) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.fetch_fail_count = count;
    s.fetch_fail_result = result;
}

void DamageFrames(int count, Damage kind) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.damage_count = count;
    s.damage_kind = kind;
}

void FailNext(Step step, int code) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.fail_next[step] = code;
}

void SetFetchWaitScale(double scale) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.wait_scale = std::max(0.0, scale);
}

void SetFrames(std::vector<std::vector<uint8_t>> jpegs) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.frames.clear();
    for (auto& j : jpegs) {
        s.frames.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(j)));
    }
    s.source_gen++;
    s.want_default_frames = false;
    s.pending_identity = -1;
}

void UseSyntheticPerson(uint32_t identity, int count) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.frames.clear();
    s.want_default_frames = false;
    s.pending_identity = -1;
    StartSyntheticRender(s, identity, std::max(1, count));
}

bool UseJpegDir(const std::string& folder) {
    auto frames = LoadJpegDir(folder);
    if (frames.empty()) {
        return false;
    }
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.frames = std::move(frames);
    s.source_gen++;
    s.want_default_frames = false;
    s.pending_identity = -1;
    return true;
}

std::vector<ControlRequest> Requests() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.requests;
}

void ClearRequests() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.requests.clear();
}

std::vector<std::string> Calls() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.calls;
}

void Note(const std::string& text) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Log(s, text);
}

int LedMode() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.led;
}

int Vcm() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.vcm;
}

uint64_t FramesFetched() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.frames_fetched;
}

int PendingFetchFailures() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.fetch_fail_count;
}

uint64_t ScanCount() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.scans;
}

bool StreamRunning() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.stream_running;
}

int OpenDefaultContexts() {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.default_contexts;
}

}  // namespace camsim
