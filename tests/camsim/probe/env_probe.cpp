// Prints what the stand-in camera shows a program started with the stand-in's environment
// variables: "present" or "absent", the first distance reading, and the first frame's byte count.
// With a number of microseconds as its argument it only lists the devices, waits that long and
// exits, printing "listed": the synthetic person is then still being drawn.
#include <libusb-1.0/libusb.h>
#include <libuvc/libuvc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    libusb_init(nullptr);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    bool present = false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == 0x8001) present = true;
    }
    libusb_free_device_list(list, 1);
    libusb_exit(nullptr);
    if (argc > 1) {
        usleep(static_cast<useconds_t>(atoi(argv[1])));
        printf("listed\n");
        return 0;
    }
    if (!present) {
        printf("absent\n");
        return 0;
    }
    uvc_context_t* ctx = nullptr;
    uvc_device_t* dev = nullptr;
    uvc_device_handle_t* devh = nullptr;
    uvc_stream_handle_t* strmh = nullptr;
    uvc_stream_ctrl_t ctrl;
    if (uvc_init(&ctx, nullptr) != 0 || uvc_find_device(ctx, &dev, 0x8001, 0x0080, nullptr) != 0 ||
        uvc_open(dev, &devh) != 0 ||
        uvc_get_stream_ctrl_format_size(devh, &ctrl, UVC_FRAME_FORMAT_MJPEG, 3280, 1840, 15) != 0 ||
        uvc_stream_open_ctrl(devh, &strmh, &ctrl) != 0 ||
        uvc_stream_start(strmh, nullptr, nullptr, 0) != 0) {
        printf("open failed\n");
        return 1;
    }
    unsigned char d[2] = {0, 0};
    libusb_control_transfer(uvc_get_libusb_handle(devh), 0xA1, 0x81, 0x2600, 0x0200, d, 2, 0);
    uvc_frame_t* frame = nullptr;
    for (int i = 0; i < 100 && frame == nullptr; ++i) uvc_stream_get_frame(strmh, &frame, 500000);
    printf("present %d %zu\n", d[0] | (d[1] << 8), frame != nullptr ? frame->data_bytes : 0);
    uvc_stream_stop(strmh);
    uvc_stream_close(strmh);
    uvc_close(devh);
    uvc_unref_device(dev);
    uvc_exit(ctx);
    return 0;
}
