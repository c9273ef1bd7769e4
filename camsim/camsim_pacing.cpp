// The stand-in camera's frame pacing: the next frame of the loop at the camera's frame rate.
#include <algorithm>

#include "camsim_state.h"

namespace camsim {

namespace {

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

}  // namespace camsim
