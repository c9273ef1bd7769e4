// The stand-in camera's control interface (camsim_control.h), for tests and the stand-in's own
// environment.
#include <algorithm>

#include "camsim_frames.h"
#include "camsim_state.h"

namespace camsim {

namespace {

// Runs with s.mu already held by the caller. generation and source_gen are incremented, not reset,
// so a value seen before a reset never equals one seen after it.
void ResetLocked(State& s) {
    s.plugged = true;
    s.generation++;
    s.other_devices = 1;
    s.bad_first = false;
    // A single entry at time 0 holds the reading at 350.
    s.distance_script = {{0.0, 350}};
    s.script_start = Clock::now();
    s.distance_fail_count = 0;
    s.distance_fail_result = 0;
    // The version block is all zeros and is delivered whole (64 bytes).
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
    // -1 means no synthetic person is pending. For led and vcm below, -1 means nothing has been
    // set yet.
    s.pending_identity = -1;
    s.led = -1;
    s.vcm = -1;
    s.frames_fetched = 0;
    s.scans = 0;
    s.requests.clear();
    s.calls.clear();
    s.closed_handles.clear();
}

}  // namespace

// StopRenderers runs after the scoped lock is released, so s.mu is not held while the renderers
// stop.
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
    // Plugging an already plugged camera changes nothing: no generation bump and no log line.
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
        // Bumping wake_gen and notifying frame_cv wakes fetches that are waiting for a frame.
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
    // Negative counts become 0.
    s.other_devices = std::max(0, count);
    s.bad_first = bad_first;
}

// A one-entry script starting at time 0.
void SetDistance(uint16_t reading) { SetDistanceScript({{0.0, reading}}); }

void SetDistanceScript(const std::vector<std::pair<double, uint16_t>>& script) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.distance_script = script;
    // Pairs sort by time, then by reading, so the input need not be ordered. {(2.0, 200), (0.0,
    // 350)} plays 350 first and 200 from 2 s on. The clock restarts here.
    std::sort(s.distance_script.begin(), s.distance_script.end());
    s.script_start = Clock::now();
}

void FailDistanceReads(int count, int result) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    // Overwrites any pending failures; count and result are stored as given.
    s.distance_fail_count = count;
    s.distance_fail_result = result;
}

void SetVersionBlock(const uint8_t* block64, int delivered) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    // Always reads exactly 64 bytes from block64.
    std::copy(block64, block64 + 64, s.version);
    // Out-of-range counts are clamped: 80 becomes 64, and -3 becomes 0.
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
    // Each step keeps one code; a second call for the same step overwrites it.
    s.fail_next[step] = code;
}

void SetFetchWaitScale(double scale) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    // Negative scales become 0.
    s.wait_scale = std::max(0.0, scale);
}

void SetFrames(std::vector<std::vector<uint8_t>> jpegs) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.frames.clear();
    for (auto& j : jpegs) {
        // jpegs is taken by value, so callers can move their buffers in. Each buffer is then moved
        // into a shared, read-only frame.
        s.frames.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(j)));
    }
    // The source generation is bumped, the default frames are turned off and any pending synthetic
    // person is dropped.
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
    // count is at least 1. StartSyntheticRender is called with s.mu held.
    StartSyntheticRender(s, identity, std::max(1, count));
}

bool UseJpegDir(const std::string& folder) {
    // The folder is loaded before the lock, so reading files never holds s.mu. An empty result
    // returns false and keeps the current frame source.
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
    // Returns a copy, so the caller reads it without holding the lock.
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
    // The caller's text goes into the same calls log as the recorded uvc and vendor calls.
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
