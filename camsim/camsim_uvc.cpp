// The libuvc half of the stand-in camera: context, device, handle and a polled MJPEG stream of
// 3280 x 1840 at 15 frames per second.
#include <libusb-1.0/libusb.h>
#include <string.h>

#include "camsim_state.h"

using camsim::Log;
using camsim::St;
using camsim::State;
using camsim::Step;

namespace {

// The frame interval in 100 ns units, with integer division; at 15 frames per second it is 666666.
constexpr uint32_t kFrameInterval = 10000000 / camsim::kFps;  // 100 ns units

// True only for a device handed out during the current plug-in while the camera is still plugged.
bool Alive(const State& s, const uvc_device* dev) {
    return s.plugged && dev->generation == s.generation;
}

// Logs the call name, with the code appended when it is not 0, and returns that code as the libuvc
// error.
uvc_error_t Result(State& s, const char* call, int code) {
    Log(s, code == 0 ? std::string(call) : std::string(call) + " " + std::to_string(code));
    return static_cast<uvc_error_t>(code);
}

// The caller holds St().mu; the device is deleted when its last reference goes.
void UnrefLocked(uvc_device* dev) {
    if (--dev->refs == 0) {
        delete dev;
    }
}

// Under the lock; the pacing thread is joined by the caller after unlocking.
bool StopLocked(State& s, uvc_stream_handle* strmh) {
    // Returns true only on the move from running to stopped. It sets stop_request and notifies
    // frame_cv, so the pacer's timed wait and any waiting uvc_stream_get_frame both wake. The
    // pacer must be joined after unlocking, because PaceStream needs s.mu to notice the stop.
    if (!strmh->running) {
        return false;
    }
    strmh->running = false;
    strmh->stop_request = true;
    s.stream_running = false;
    s.frame_cv.notify_all();
    return true;
}

void StopAndJoin(uvc_stream_handle* strmh) {
    State& s = St();
    std::unique_lock<std::mutex> lk(s.mu);
    const bool was_running = StopLocked(s, strmh);
    lk.unlock();
    // A stream that was never running has no pacer to join.
    if (was_running && strmh->pacer.joinable()) {
        strmh->pacer.join();
    }
}

}  // namespace

extern "C" {

uvc_error_t uvc_init(uvc_context_t** ctx, struct libusb_context* /*usb_ctx*/) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (ctx == nullptr) {
        return Result(s, "uvc_init", UVC_ERROR_INVALID_PARAM);
    }
    // An injected failure is used up by this one call.
    if (const int code = camsim::TakeFailure(s, Step::kInit)) {
        return Result(s, "uvc_init", code);
    }
    *ctx = new uvc_context{0};
    return Result(s, "uvc_init", UVC_SUCCESS);
}

void uvc_exit(uvc_context_t* ctx) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Log(s, "uvc_exit");
    delete ctx;
}

uvc_error_t uvc_find_device(uvc_context_t* ctx, uvc_device_t** dev, int vid, int pid,
                            const char* sn) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (ctx == nullptr || dev == nullptr) {
        return Result(s, "uvc_find_device", UVC_ERROR_INVALID_PARAM);
    }
    if (const int code = camsim::TakeFailure(s, Step::kFindDevice)) {
        return Result(s, "uvc_find_device", code);
    }
    // A vid or pid of 0 matches any value, and a null serial matches any serial.
    const bool match = (vid == 0 || vid == camsim::kVendorId) &&
                       (pid == 0 || pid == camsim::kProductId) &&
                       (sn == nullptr || strcmp(sn, "CAMSIM0001") == 0);
    if (!s.plugged || !match) {
        return Result(s, "uvc_find_device", UVC_ERROR_NO_DEVICE);
    }
    *dev = new uvc_device{s.generation, 1};
    return Result(s, "uvc_find_device", UVC_SUCCESS);
}

void uvc_unref_device(uvc_device_t* dev) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Log(s, "uvc_unref_device");
    if (dev != nullptr) {
        UnrefLocked(dev);
    }
}

uvc_error_t uvc_open(uvc_device_t* dev, uvc_device_handle_t** devh) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (dev == nullptr || devh == nullptr) {
        return Result(s, "uvc_open", UVC_ERROR_INVALID_PARAM);
    }
    if (const int code = camsim::TakeFailure(s, Step::kOpen)) {
        return Result(s, "uvc_open", code);
    }
    if (!Alive(s, dev)) {
        return Result(s, "uvc_open", UVC_ERROR_NO_DEVICE);
    }
    // The handle holds its own reference, which uvc_close releases, so the caller may unref the
    // device while the handle stays open.
    dev->refs++;
    auto* h = new uvc_device_handle{dev, libusb_device_handle{nullptr}, false, nullptr};
    // The embedded libusb handle points back to its owner, which lets libusb_control_transfer find
    // the closed flag and the device.
    h->usb.owner = h;
    *devh = h;
    return Result(s, "uvc_open", UVC_SUCCESS);
}

struct libusb_device_handle* uvc_get_libusb_handle(uvc_device_handle_t* devh) {
    return devh == nullptr ? nullptr : &devh->usb;
}

uvc_error_t uvc_get_stream_ctrl_format_size(uvc_device_handle_t* devh, uvc_stream_ctrl_t* ctrl,
                                            enum uvc_frame_format format, int width, int height,
                                            int fps) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const char* call = "uvc_get_stream_ctrl_format_size";
    if (devh == nullptr || ctrl == nullptr || devh->closed) {
        return Result(s, call, UVC_ERROR_INVALID_PARAM);
    }
    if (const int code = camsim::TakeFailure(s, Step::kFormat)) {
        return Result(s, call, code);
    }
    if (!Alive(s, devh->dev)) {
        return Result(s, call, UVC_ERROR_NO_DEVICE);
    }
    const bool format_ok = format == UVC_FRAME_FORMAT_MJPEG || format == UVC_FRAME_FORMAT_ANY;
    // Only MJPEG (or any format) at exactly the camera's size is accepted, at its frame rate or
    // with fps 0.
    if (!format_ok || width != camsim::kWidth || height != camsim::kHeight ||
        (fps != camsim::kFps && fps != 0)) {
        return Result(s, call, UVC_ERROR_INVALID_MODE);
    }
    memset(ctrl, 0, sizeof(*ctrl));
    ctrl->bmHint = 1;
    // uvc_stream_open_ctrl rejects any control whose format or frame index is not 1.
    ctrl->bFormatIndex = 1;
    ctrl->bFrameIndex = 1;
    ctrl->dwFrameInterval = kFrameInterval;
    ctrl->dwMaxVideoFrameSize = static_cast<uint32_t>(camsim::kWidth) * camsim::kHeight * 2;
    ctrl->dwMaxPayloadTransferSize = 3072;
    ctrl->dwClockFrequency = 48000000;
    ctrl->bInterfaceNumber = 1;
    return Result(s, call, UVC_SUCCESS);
}

uvc_error_t uvc_stream_open_ctrl(uvc_device_handle_t* devh, uvc_stream_handle_t** strmh,
                                 uvc_stream_ctrl_t* ctrl) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const char* call = "uvc_stream_open_ctrl";
    if (devh == nullptr || strmh == nullptr || ctrl == nullptr || devh->closed) {
        return Result(s, call, UVC_ERROR_INVALID_PARAM);
    }
    if (const int code = camsim::TakeFailure(s, Step::kStreamOpen)) {
        return Result(s, call, code);
    }
    if (!Alive(s, devh->dev)) {
        return Result(s, call, UVC_ERROR_NO_DEVICE);
    }
    if (ctrl->bFormatIndex != 1 || ctrl->bFrameIndex != 1) {
        return Result(s, call, UVC_ERROR_INVALID_MODE);
    }
    // Only one stream can be open per handle; uvc_stream_close clears this link.
    if (devh->stream != nullptr) {
        return Result(s, call, UVC_ERROR_BUSY);
    }
    auto* st = new uvc_stream_handle{};
    st->devh = devh;
    devh->stream = st;
    *strmh = st;
    return Result(s, call, UVC_SUCCESS);
}

uvc_error_t uvc_stream_start(uvc_stream_handle_t* strmh, uvc_frame_callback_t* cb,
                             void* /*user_ptr*/, uint8_t /*flags*/) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const char* call = "uvc_stream_start";
    if (strmh == nullptr) {
        return Result(s, call, UVC_ERROR_INVALID_PARAM);
    }
    if (strmh->running) {
        return Result(s, call, UVC_ERROR_BUSY);
    }
    // Only polled streams are served, so a callback is refused.
    if (cb != nullptr) {
        return Result(s, call, UVC_ERROR_NOT_SUPPORTED);  // the stand-in serves polled streams
    }
    if (const int code = camsim::TakeFailure(s, Step::kStreamStart)) {
        return Result(s, call, code);
    }
    if (!Alive(s, strmh->devh->dev)) {
        return Result(s, call, UVC_ERROR_NO_DEVICE);
    }
    // Starting a stream is the other point, besides a device scan, where the pending render
    // begins.
    camsim::StartPendingRender(s);
    strmh->running = true;
    strmh->stop_request = false;
    // Frames published before the start are never handed out, because only a sequence above
    // last_polled counts as new.
    strmh->last_polled = s.latest_seq;
    s.stream_running = true;
    // The pacer is created while the lock is held, and it blocks on s.mu until this call returns.
    strmh->pacer = std::thread(camsim::PaceStream, strmh);
    return Result(s, call, UVC_SUCCESS);
}

uvc_error_t uvc_stream_get_frame(uvc_stream_handle_t* strmh, uvc_frame_t** frame,
                                 int32_t timeout_us) {
    State& s = St();
    std::unique_lock<std::mutex> lk(s.mu);
    if (strmh == nullptr || frame == nullptr) {
        return UVC_ERROR_INVALID_PARAM;
    }
    *frame = nullptr;
    if (!strmh->running) {
        return UVC_ERROR_INVALID_PARAM;
    }
    // An injected fetch failure is reported before any wait, and uses up one count.
    if (s.fetch_fail_count > 0) {
        s.fetch_fail_count--;
        return static_cast<uvc_error_t>(s.fetch_fail_result);
    }
    // Only the newest frame is handed out; frames published between two polls are skipped.
    auto has_new = [&] { return s.latest != nullptr && s.latest_seq > strmh->last_polled; };
    if (!has_new()) {
        // A timeout of -1 polls: with no new frame it returns success and a null frame. A timeout
        // of 0 waits without limit, and a positive one waits that many microseconds.
        if (timeout_us == -1) {
            return UVC_SUCCESS;
        }
        // Any change of wake_gen, a new frame or a stop ends the wait.
        const uint64_t wake = s.wake_gen;
        auto woken = [&] { return has_new() || s.wake_gen != wake || !strmh->running; };
        if (timeout_us == 0) {
            s.frame_cv.wait(lk, woken);
        } else {
            // Only a stream that can deliver no more frames waits a shortened time.
            const double scale = Alive(s, strmh->devh->dev) ? 1.0 : s.wait_scale;
            // The shortened wait is scaled only for a device that is gone: 1,000,000 µs with
            // wait_scale 0.01 becomes 10 ms.
            const auto wait = std::chrono::duration<double, std::micro>(timeout_us * scale);
            if (!s.frame_cv.wait_for(lk, wait, woken)) {
                return UVC_ERROR_TIMEOUT;
            }
        }
        if (!has_new()) {
            return UVC_SUCCESS;  // woken without a frame: the device went away or stopped
        }
    }
    // held keeps the bytes alive, so the returned frame stays valid until the next fetch on this
    // stream or its close.
    strmh->held = s.latest;
    strmh->last_polled = s.latest_seq;
    uvc_frame_t& f = strmh->frame;
    f.data = const_cast<uint8_t*>(strmh->held->data());
    f.data_bytes = strmh->held->size();
    f.width = camsim::kWidth;
    f.height = camsim::kHeight;
    f.frame_format = UVC_FRAME_FORMAT_MJPEG;
    f.step = 0;
    // The sequence is cut to its low 32 bits.
    f.sequence = static_cast<uint32_t>(s.latest_seq);
    f.capture_time = s.latest_time;
    f.source = strmh->devh;
    f.library_owns_data = 1;
    *frame = &f;
    s.frames_fetched++;
    return UVC_SUCCESS;
}

uvc_error_t uvc_stream_stop(uvc_stream_handle_t* strmh) {
    if (strmh == nullptr) {
        return UVC_ERROR_INVALID_PARAM;
    }
    State& s = St();
    std::unique_lock<std::mutex> lk(s.mu);
    const bool was_running = StopLocked(s, strmh);
    // The "-2" entry records the refusal of a stream that was not running; such a call returns
    // without joining.
    Log(s, was_running ? "uvc_stream_stop" : "uvc_stream_stop -2");
    lk.unlock();
    if (!was_running) {
        return UVC_ERROR_INVALID_PARAM;
    }
    // Joined after unlocking, for the reason given at StopLocked.
    strmh->pacer.join();
    return UVC_SUCCESS;
}

void uvc_stream_close(uvc_stream_handle_t* strmh) {
    if (strmh == nullptr) {
        return;
    }
    // The stream is stopped and its pacer joined before the handle is unlinked and freed; after
    // this, any frame it returned points to freed memory.
    StopAndJoin(strmh);
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Log(s, "uvc_stream_close");
    if (strmh->devh != nullptr && strmh->devh->stream == strmh) {
        strmh->devh->stream = nullptr;
    }
    delete strmh;
}

void uvc_close(uvc_device_handle_t* devh) {
    if (devh == nullptr) {
        return;
    }
    // The handle's stream is closed first, so its pacer has ended before the device reference
    // goes.
    if (devh->stream != nullptr) {
        uvc_stream_close(devh->stream);
    }
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Log(s, "uvc_close");
    devh->closed = true;
    UnrefLocked(devh->dev);
    // The device may already have been deleted by the unref above, so its pointer is cleared.
    devh->dev = nullptr;
    // Kept, not freed, so that a request sent on it afterwards is seen and recorded.
    s.closed_handles.emplace_back(devh);
}

}  // extern "C"
