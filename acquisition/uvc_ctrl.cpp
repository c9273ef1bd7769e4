// Vendor control requests of the iris camera.
#include "uvc_ctrl.h"

#include <libusb-1.0/libusb.h>

namespace {

int Transfer(uvc_device_handle_t* devh, uint8_t type, uint8_t request, uint8_t selector,
             unsigned char* data, uint16_t length) {
    // The selector goes into the high byte of wValue. A timeout of 0 makes libusb wait without
    // limit.
    return libusb_control_transfer(uvc_get_libusb_handle(devh), type, request,
                                   static_cast<uint16_t>(selector << 8), UVC_CTRL_INDEX, data,
                                   length, 0);
}

// 0 when every byte went through; a transfer of no bytes at all is a failure too, never 0.
int AllOrResult(int result, int expected) {
    // libusb returns the number of bytes transferred, or a negative error code.
    if (result == expected) {
        return 0;
    }
    // A short positive count is returned as it is. Zero bytes become LIBUSB_ERROR_IO, so that 0
    // always means full success.
    return result == 0 ? LIBUSB_ERROR_IO : result;
}

}  // namespace

int UvcCtrlSetTriLed(uvc_device_handle_t* devh, int mode) {
    // Only the low byte of mode is sent.
    unsigned char data[1] = {static_cast<unsigned char>(mode & 0xFF)};
    return AllOrResult(
        Transfer(devh, UVC_CTRL_REQ_SET, UVC_CTRL_SET_CUR, UVC_CTRL_SEL_LED, data, 1), 1);
}

int UvcCtrlSetVcm(uvc_device_handle_t* devh, int value) {
    // Sent little-endian, for example 300 goes as {0x2C, 0x01}.
    unsigned char data[2] = {static_cast<unsigned char>(value & 0xFF),
                             static_cast<unsigned char>((value >> 8) & 0xFF)};
    return AllOrResult(
        Transfer(devh, UVC_CTRL_REQ_SET, UVC_CTRL_SET_CUR, UVC_CTRL_SEL_VCM, data, 2), 2);
}

int UvcCtrlGetDistance(uvc_device_handle_t* devh, uint16_t* distance) {
    unsigned char data[2] = {0, 0};
    const int result =
        Transfer(devh, UVC_CTRL_REQ_GET, UVC_CTRL_GET_CUR, UVC_CTRL_SEL_DISTANCE, data, 2);
    // On failure *distance is left untouched.
    if (result != 2) {
        return AllOrResult(result, 2);
    }
    *distance = static_cast<uint16_t>(data[0] | (data[1] << 8));
    return 0;
}

int UvcCtrlGetVersion(uvc_device_handle_t* devh, uint8_t* block) {
    // Unlike the other requests, this returns libusb's raw result: the byte count on success, not
    // 0.
    return Transfer(devh, UVC_CTRL_REQ_GET, UVC_CTRL_GET_CUR, UVC_CTRL_SEL_VERSION, block,
                    UVC_VERSION_LEN);
}
