// The stand-in camera's one state and the steps its libusb and libuvc halves share.
#include "camsim_state.h"

#include "camsim_frames.h"

namespace camsim {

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

void StopRenderersAtExit() {
    // A renderer ends with its current frame. One caught inside a library whose own exit-time
    // teardown ran first (its state made lazily by that renderer, after this handler was
    // registered) may never end, and waiting for it would hang the exit; the program then
    // ends without it. The bound lies far beyond the slowest frame seen, about 25 s in the
    // sanitizer builds on a loaded machine.
    constexpr std::chrono::seconds kLongestFrame{300};
    State& s = St();
    std::vector<std::thread> renderers;
    std::unique_lock<std::mutex> lk(s.mu);
    s.source_gen++;
    renderers.swap(s.renderers);
    const bool ended =
        s.renderer_ended.wait_for(lk, kLongestFrame, [&s] { return s.renderers_running <= 0; });
    if (!ended) {
        s.renderers_running = 0;  // so that the handler's second registration does not wait again
    }
    lk.unlock();
    for (auto& r : renderers) {
        if (ended) {
            r.join();
        } else {
            r.detach();
        }
    }
}

}  // namespace camsim
