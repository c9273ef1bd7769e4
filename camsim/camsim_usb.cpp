// The libusb half of the stand-in camera: the default-context bus scan and the vendor control
// requests, answered the way the iris camera answers them.
#include <libusb-1.0/libusb.h>
#include <string.h>

#include "camsim_state.h"

// Made with one reference by NewDevice and deleted by UnrefDevice when the count reaches zero;
// bad_descriptor makes libusb_get_device_descriptor fail for it.
struct libusb_device {
    uint16_t vendor;
    uint16_t product;
    bool bad_descriptor;
    int refs;
};

struct libusb_context {
    int unused;
};

using camsim::Log;
using camsim::St;
using camsim::State;

namespace {

// Answer serves only requests whose type, request, selector value, index and length all match one
// of these combinations; anything else stalls.
constexpr uint8_t kSet = 0x21, kGet = 0xA1, kSetCur = 0x01, kGetCur = 0x81;
constexpr uint16_t kIndex = 0x0200;
constexpr uint16_t kLed = 0x2400, kVcm = 0x0600, kDistance = 0x2600, kVersion = 0x2200;

libusb_device* NewDevice(uint16_t vendor, uint16_t product, bool bad) {
    return new libusb_device{vendor, product, bad, 1};
}

// Takes St().mu itself, so it must not be called with that mutex held.
void UnrefDevice(libusb_device* dev) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (--dev->refs == 0) {
        delete dev;
    }
}

// Answers one request under the lock; the stall of an unknown request is what a real device does.
int Answer(State& s, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
           unsigned char* data, uint16_t length) {
    if (index != kIndex) {
        return LIBUSB_ERROR_PIPE;
    }
    if (type == kSet && request == kSetCur && value == kLed && length == 1) {
        s.led = data[0];
        Log(s, "led " + std::to_string(data[0]));
        return 1;
    }
    // The two bytes are little-endian, so {0x2C, 0x01} is stored and logged as 300.
    if (type == kSet && request == kSetCur && value == kVcm && length == 2) {
        s.vcm = data[0] | (data[1] << 8);
        Log(s, "vcm " + std::to_string(s.vcm));
        return 2;
    }
    if (type == kGet && request == kGetCur && value == kDistance && length == 2) {
        Log(s, "distance");
        // Each injected failure uses up one count. A positive result fills only the low byte as a
        // short read: at 350 (0x15E) with result 1, data[0] becomes 0x5E and data[1] is left
        // untouched. A zero or negative result is returned as it is.
        if (s.distance_fail_count > 0) {
            s.distance_fail_count--;
            const int r = s.distance_fail_result;
            if (r > 0) {
                data[0] = static_cast<unsigned char>(camsim::DistanceNow(s) & 0xFF);
            }
            return r;
        }
        const uint16_t d = camsim::DistanceNow(s);
        data[0] = static_cast<unsigned char>(d & 0xFF);
        data[1] = static_cast<unsigned char>(d >> 8);
        return 2;
    }
    if (type == kGet && request == kGetCur && value == kVersion && length == 64) {
        Log(s, "version");
        // Hands back exactly version_delivered bytes of the stored version, so a count below 64
        // acts as a short read.
        memcpy(data, s.version, static_cast<size_t>(s.version_delivered));
        return s.version_delivered;
    }
    return LIBUSB_ERROR_PIPE;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    // A null context stands for the default context and is only counted; libusb_get_device_list
    // refuses a null context while that count is zero.
    if (ctx == nullptr) {
        s.default_contexts++;
    } else {
        *ctx = new libusb_context{0};
    }
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (ctx == nullptr) {
        // The count never drops below zero, however many extra calls arrive.
        if (s.default_contexts > 0) {
            s.default_contexts--;
        }
    } else {
        delete ctx;
    }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (list == nullptr || (ctx == nullptr && s.default_contexts == 0)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    s.scans++;
    // Each scan also starts the synthetic person the environment asked for, if one is still
    // pending.
    camsim::StartPendingRender(s);
    // The array holds n devices plus a null terminator. With one other device and the camera
    // plugged, n is 2 and three slots are allocated.
    const int n = s.other_devices + (s.plugged ? 1 : 0);
    auto** out = new libusb_device*[n + 1];
    int k = 0;
    for (int i = 0; i < s.other_devices; ++i) {
        // Root hubs and the like, listed before the camera.
        out[k++] = NewDevice(0x1d6b, static_cast<uint16_t>(0x0002 + i), s.bad_first && i == 0);
    }
    if (s.plugged) {
        out[k++] = NewDevice(camsim::kVendorId, camsim::kProductId, false);
    }
    out[k] = nullptr;
    *list = out;
    return n;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (list == nullptr) {
        return;
    }
    // Each device goes through UnrefDevice, which locks St().mu, so this function takes no lock of
    // its own; the array is freed either way.
    if (unref_devices) {
        for (libusb_device** d = list; *d != nullptr; ++d) {
            UnrefDevice(*d);
        }
    }
    delete[] list;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev,
                                             struct libusb_device_descriptor* desc) {
    if (dev == nullptr || desc == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (dev->bad_descriptor) {
        return LIBUSB_ERROR_IO;
    }
    memset(desc, 0, sizeof(*desc));
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bDeviceClass = LIBUSB_CLASS_MISCELLANEOUS;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = dev->vendor;
    desc->idProduct = dev->product;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// Every call is recorded, including rejected ones. Host-to-device bytes are copied before the
// answer, and device-to-host bytes after it, limited to the count returned.
int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength,
                                        unsigned int timeout) {
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    camsim::ControlRequest rec;
    rec.request_type = request_type;
    rec.request = bRequest;
    rec.value = wValue;
    rec.index = wIndex;
    rec.length = wLength;
    rec.timeout = timeout;
    const bool out_dir = (request_type & LIBUSB_ENDPOINT_IN) == 0;
    if (out_dir && data != nullptr) {
        rec.data.assign(data, data + wLength);
    }
    int result;
    if (dev_handle == nullptr || (data == nullptr && wLength > 0)) {
        result = LIBUSB_ERROR_INVALID_PARAM;
    } else if (dev_handle->owner->closed) {
        rec.closed_handle = true;
        result = LIBUSB_ERROR_NO_DEVICE;
    } else if (!s.plugged || dev_handle->owner->dev->generation != s.generation) {
        result = LIBUSB_ERROR_NO_DEVICE;
    } else {
        result = Answer(s, request_type, bRequest, wValue, wIndex, data, wLength);
    }
    if (!out_dir && result > 0) {
        rec.data.assign(data, data + result);
    }
    rec.result = result;
    s.requests.push_back(std::move(rec));
    return result;
}

}  // extern "C"
