// The iris camera's four vendor controls on extension unit 2 of video-control interface 0, sent
// as class-specific control transfers on the libusb handle inside the libuvc device handle.
// Stateless; the handle must be open (the capture thread says when it is).
#pragma once

#include <libuvc/libuvc.h>
#include <stdint.h>

constexpr int UVC_CTRL_REQ_SET = 0x21;  // host to device, class, interface
constexpr int UVC_CTRL_REQ_GET = 0xA1;  // device to host, class, interface
constexpr int UVC_CTRL_SET_CUR = 0x01;
constexpr int UVC_CTRL_GET_CUR = 0x81;
constexpr int UVC_CTRL_INDEX = 0x0200;  // unit 2, interface 0
constexpr int UVC_CTRL_SEL_VCM = 0x06;
constexpr int UVC_CTRL_SEL_VERSION = 0x22;
constexpr int UVC_CTRL_SEL_LED = 0x24;
constexpr int UVC_CTRL_SEL_DISTANCE = 0x26;
constexpr int UVC_VERSION_LEN = 64;
constexpr int VCM_MAX = 1024;

// LED mode (low byte of mode). 0 when the byte went through, else libusb's result (a transfer
// of no bytes gives LIBUSB_ERROR_IO, so that it never reads as success).
int UvcCtrlSetTriLed(uvc_device_handle_t* devh, int mode);
// VCM value (low 16 bits, least significant byte first). 0 when both bytes went through.
int UvcCtrlSetVcm(uvc_device_handle_t* devh, int value);
// Distance reading (16 bits, least significant byte first). 0 with *distance set when both
// bytes came; else libusb's result (a 1-byte read gives 1, a 0-byte one LIBUSB_ERROR_IO) and
// *distance untouched.
int UvcCtrlGetDistance(uvc_device_handle_t* devh, uint16_t* distance);
// Reads the 64-byte version block straight into block; returns libusb's result unchanged
// (bytes received, or a negative libusb error).
int UvcCtrlGetVersion(uvc_device_handle_t* devh, uint8_t* block);
