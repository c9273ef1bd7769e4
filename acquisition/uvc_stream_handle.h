// The camera thread: watches the USB bus for the iris camera, streams MJPEG frames into the
// raw-frame queue on request, reads the distance after every fetch, sets the LED by it and
// reports presence, version and distance to the window.
#pragma once

#include <libuvc/libuvc.h>
#include <pthread.h>
#include <stdint.h>

#include <QObject>
#include <QString>
#include <QThread>

constexpr int UVC_VENDOR_ID = 0x8001;
constexpr int UVC_PRODUCT_ID = 0x0080;
constexpr int UVC_FRAME_WIDTH = 3280;
constexpr int UVC_FRAME_HEIGHT = 1840;
constexpr int UVC_FRAME_FPS = 15;
constexpr int FETCH_FAIL_MAX = 30;
// A fetch waits at most this long for the next frame (the camera sends one every ~67 ms), so a
// stream that can deliver no more frames ends the run through the failure count. A camera that
// has gone (a fetch or vendor request answering "no device" or an I/O error) ends it at once.
constexpr int FETCH_TIMEOUT_US = 500000;
constexpr int DISTANCE_RANGE_MIN = 301;
constexpr int DISTANCE_RANGE_MAX = 399;
constexpr int DISTANCE_NONE = -1;
constexpr int LED_MODE_OFF = 0;
constexpr int LED_MODE_OUT_OF_RANGE = 1;
constexpr int LED_MODE_IN_RANGE = 4;

// Formats a 64-byte version block as "HW:%1%2%3, SW:%4%5%6, %7,%8" (bytes 0-5 in decimal, then the
// two NUL-terminated Latin-1 texts from byte 6 on, each ending at the block's end at the latest).
QString UvcFormatDevVer(const uint8_t* block);

// Copies one delivered frame into a raw-frame node and queues it. A frame longer than the node's
// data area, or with no node to be had, is dropped.
void GetFrameData(uvc_frame* frame);

class CUvcStreaming : public QThread {
    Q_OBJECT

  public:
    explicit CUvcStreaming(QObject* parent = nullptr);
    ~CUvcStreaming() override;

    // One scan of the USB bus (default libusb context, opened and closed here). Camera thread.
    bool IsOnline();
    // Reads and reports the version block; -1 when no device handle was ever opened. Camera thread.
    int UvcGetDevVer();
    // Switches the LED off when the camera is open, never overlapping the thread's closing of the
    // device; always 0. GUI thread.
    int UvcLedOff();

  signals:
    void NotifyOnlineState(bool online);
    void NotifyDevVersion(const QString& version);
    void NotifyDistance(int distance);

  public slots:
    void SlotSetQuit();
    void SlotSetStreaming(bool on);
    // Sends a VCM value when the camera is open, never overlapping the closing of the device.
    void SlotCtrlVcm(int value);

  protected:
    // Never returns in the program; a test may end it with requestInterruption() followed by a
    // SlotSetStreaming call to wake the wait.
    void run() override;

  private:
    void RunRequest();
    void RunStream();
    void StreamFrames(uvc_stream_handle_t* strmh);
    // Ends a streaming run whose camera has gone: no LED request, distance -1, offline report.
    void EndRunOfGoneDevice(uvc_stream_handle_t* strmh);
    void SetOpened(uvc_device_handle_t* devh, bool opened);

    bool m_streaming = false;
    pthread_mutex_t m_mutex =
        PTHREAD_MUTEX_INITIALIZER;  // guards m_streaming, m_opened, m_uvc_devh
    pthread_cond_t m_cond = PTHREAD_COND_INITIALIZER;
    uvc_context_t* m_uvc_ctx = nullptr;
    uvc_device_t* m_uvc_dev = nullptr;
    uvc_device_handle_t* m_uvc_devh = nullptr;
    bool m_opened = false;
    int32_t m_fail_count = 0;
};
