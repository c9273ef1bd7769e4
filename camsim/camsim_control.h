// Control interface of the stand-in iris camera (camsim), which answers the libuvc and libusb
// calls of the capture code in place of the real libraries. Tests drive it through these
// functions; a person running tolvane-sim chooses what the camera sees through the stand-in's own
// environment variables, read once at first use: CAMSIM_PERSON (identity of the synthetic
// person, default 1), CAMSIM_FRAMES (synthetic frames looped, default 30,
// rendered in the background from the first bus scan on; the loop plays those ready),
// CAMSIM_JPEG_DIR (loop the 3280 x 1840 JPEG files of a folder instead), CAMSIM_DISTANCE (a fixed
// reading, or a script "seconds:reading,..." held from each time on), CAMSIM_ABSENT=1 (start
// unplugged). All functions are thread-safe.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace camsim {

constexpr uint16_t kVendorId = 0x8001;
constexpr uint16_t kProductId = 0x0080;
constexpr int kWidth = 3280;
constexpr int kHeight = 1840;
constexpr int kFps = 15;

// One control transfer as the device received it. data holds the bytes sent (host to device) or
// returned (device to host); result is what libusb_control_transfer returned.
struct ControlRequest {
    uint8_t request_type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    unsigned int timeout = 0;
    std::vector<uint8_t> data;
    int result = 0;
    bool closed_handle = false;  // sent on a handle after uvc_close: a fault of the caller
};

// The open steps that can be made to fail once.
enum class Step { kInit, kFindDevice, kOpen, kFormat, kStreamOpen, kStreamStart };

// What becomes of the next delivered frames.
enum class Damage {
    kTruncated,  // only the first 2000 bytes arrive
    kGarbage,    // the bytes are overwritten from the start of the frame on
    kOversize,   // the frame is padded beyond 4 MiB
};

// Back to the defaults, regardless of the environment: plugged in, one other device listed before
// the camera, distance 350, an all-zero version block delivered whole, a plain test-pattern frame
// looped, no failures, wait scale 1, empty logs. Call with no stream running.
void Reset();

void Plug();
// Unplugs the camera: open handles and streams die, waiting fetches return without a frame.
void Unplug();
bool IsPlugged();

// Devices listed before the camera; when bad_first, the first one's descriptor cannot be read.
void SetOtherDevices(int count, bool bad_first);

void SetDistance(uint16_t reading);
// Piecewise constant reading: (seconds since this call, reading), times rising.
void SetDistanceScript(const std::vector<std::pair<double, uint16_t>>& script);
// The next count distance reads return result at once: a negative libusb error, or 0 or 1 bytes
// (a short read, those bytes written).
void FailDistanceReads(int count, int result);

// The version block and how many of its bytes a read delivers (0 to 64).
void SetVersionBlock(const uint8_t* block64, int delivered);

// The next count fetches return at once without a frame: result < 0 as that error, 0 as success.
void FailFetches(int count, int result);
void DamageFrames(int count, Damage kind);
void FailNext(Step step, int code);
// Fetches on a stream whose camera was unplugged wait timeout x scale (tests shorten the seconds
// an unplugged stream takes to end); fetches on a live stream always wait their full time.
void SetFetchWaitScale(double scale);

// Frame sources, looped at 15 frames per second.
void SetFrames(std::vector<std::vector<uint8_t>> jpegs);
// Renders count frames of a synthetic person in the background; the loop plays those ready.
void UseSyntheticPerson(uint32_t identity, int count);
// Loops the 3280 x 1840 JPEG files of a folder in name order; false when none was usable.
bool UseJpegDir(const std::string& folder);

// A 3280 x 1840 (or any size) grey image as a baseline 4:2:2 JPEG, the way the camera sends it.
std::vector<uint8_t> EncodeGreyJpeg(const uint8_t* grey, int width, int height, int quality = 85);

// Observations.
std::vector<ControlRequest> Requests();
void ClearRequests();
// The uvc_* calls in order ("uvc_init", "uvc_stream_stop", ...), the vendor requests as
// "led <mode>", "vcm <value>", "distance", "version", and the caller's own Note texts.
std::vector<std::string> Calls();
void Note(const std::string& text);
int LedMode();  // last mode set, -1 before any
int Vcm();      // last value set, -1 before any
uint64_t FramesFetched();
int PendingFetchFailures();  // injected fetch failures not yet consumed
uint64_t ScanCount();        // libusb_get_device_list calls
bool StreamRunning();
int OpenDefaultContexts();  // libusb_init(NULL) minus libusb_exit(NULL)

}  // namespace camsim
