// The camera thread: bus scan, open and stream, per-frame distance and LED, orderly release.
#include "uvc_stream_handle.h"

#include <libusb-1.0/libusb.h>
#include <stdio.h>
#include <string.h>

#include <QDebug>

#include "data_queue.h"
#include "posix_lock.h"
#include "uvc_ctrl.h"

namespace {

// Length of the NUL-terminated text at block[from], ending at the block's end at the latest.
int TextLength(const uint8_t* block, int from) {
    int n = 0;
    while (from + n < UVC_VERSION_LEN && block[from + n] != 0) {
        ++n;
    }
    return n;
}

// A fetch error that libuvc gives for a camera that has been unplugged (or dropped off the bus);
// an ordinary timeout is only a slow frame.
bool FetchSaysDeviceGone(uvc_error_t r) { return r == UVC_ERROR_NO_DEVICE || r == UVC_ERROR_IO; }

// The same for a vendor request: libusb's answer for a handle whose device has gone.
bool RequestSaysDeviceGone(int r) { return r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_IO; }

}  // namespace

QString UvcFormatDevVer(const uint8_t* block) {
    const int first_len = TextLength(block, 6);
    const int second_from = 6 + first_len + 1;
    const int second_len = second_from < UVC_VERSION_LEN ? TextLength(block, second_from) : 0;
    const QString first = QString::fromLatin1(reinterpret_cast<const char*>(block + 6), first_len);
    const QString second =
        second_len > 0
            ? QString::fromLatin1(reinterpret_cast<const char*>(block + second_from), second_len)
            : QString();
    // One multi-argument substitution, so that a '%' in the texts is never substituted again.
    return QString("HW:%1%2%3, SW:%4%5%6, %7,%8")
        .arg(QString::number(block[0]), QString::number(block[1]), QString::number(block[2]),
             QString::number(block[3]), QString::number(block[4]), QString::number(block[5]), first,
             second);
}

void GetFrameData(uvc_frame* frame) {
    if (frame == nullptr || frame->data_bytes > RAW_DATA_SIZE ||
        (frame->data == nullptr && frame->data_bytes > 0)) {
        return;
    }
    T_StdListNode* node = GetRawDataVacancyNode();
    if (node == nullptr) {
        return;
    }
    T_RawDataNode* raw = RawDataOf(node);
    raw->frame_format = static_cast<uint32_t>(frame->frame_format);
    raw->width = frame->width;
    raw->height = frame->height;
    raw->data_bytes = frame->data_bytes;
    raw->sequence = frame->sequence;
    raw->capture_time = frame->capture_time;
    if (frame->data_bytes > 0) {
        memcpy(raw->data, frame->data, frame->data_bytes);
    }
    PutRawDataOccupyNode(node);
}

CUvcStreaming::CUvcStreaming(QObject* /*parent*/) : QThread(nullptr) {}

CUvcStreaming::~CUvcStreaming() = default;

void CUvcStreaming::SlotSetQuit() {}

void CUvcStreaming::SlotSetStreaming(bool on) {
    PosixLock lock(&m_mutex);
    m_streaming = on;
    pthread_cond_signal(&m_cond);
}

void CUvcStreaming::SlotCtrlVcm(int value) {
    PosixLock lock(&m_mutex);
    if (m_uvc_devh != nullptr && m_opened) {
        UvcCtrlSetVcm(m_uvc_devh, value);
    }
}

int CUvcStreaming::UvcLedOff() {
    PosixLock lock(&m_mutex);
    if (m_uvc_devh != nullptr && m_opened) {
        UvcCtrlSetTriLed(m_uvc_devh, LED_MODE_OFF);
    }
    return 0;
}

void CUvcStreaming::SetOpened(uvc_device_handle_t* devh, bool opened) {
    PosixLock lock(&m_mutex);
    m_uvc_devh = devh;
    m_opened = opened;
}

bool CUvcStreaming::IsOnline() {
    if (libusb_init(nullptr) < 0) {
        return false;
    }
    libusb_device** list = nullptr;
    if (libusb_get_device_list(nullptr, &list) < 0) {
        libusb_exit(nullptr);
        return false;
    }
    bool found = false;
    for (libusb_device** dev = list; *dev != nullptr; ++dev) {
        libusb_device_descriptor desc;
        if (libusb_get_device_descriptor(*dev, &desc) < 0) {
            break;
        }
        if (desc.idVendor == UVC_VENDOR_ID && desc.idProduct == UVC_PRODUCT_ID) {
            found = true;
            break;
        }
    }
    libusb_free_device_list(list, 1);
    libusb_exit(nullptr);
    return found;
}

int CUvcStreaming::UvcGetDevVer() {
    if (m_uvc_devh == nullptr) {
        return -1;
    }
    uint8_t block[UVC_VERSION_LEN];
    memset(block, 0, sizeof(block));
    UvcCtrlGetVersion(m_uvc_devh, block);
    emit NotifyDevVersion(UvcFormatDevVer(block));
    return 0;
}

void CUvcStreaming::StreamFrames(uvc_stream_handle_t* strmh) {
    for (;;) {
        bool on;
        {
            PosixLock lock(&m_mutex);
            on = m_streaming;
        }
        if (!on) {
            UvcCtrlSetTriLed(m_uvc_devh, LED_MODE_OFF);
            SetOpened(m_uvc_devh, false);
            emit NotifyDistance(DISTANCE_NONE);
            uvc_stream_stop(strmh);
            return;
        }
        uvc_frame_t* frame = nullptr;
        const uvc_error_t r = uvc_stream_get_frame(strmh, &frame, FETCH_TIMEOUT_US);
        if (r == UVC_SUCCESS && frame != nullptr) {
            m_fail_count = 0;
            GetFrameData(frame);
        } else if (FetchSaysDeviceGone(r)) {
            EndRunOfGoneDevice(strmh);
            return;
        } else if (++m_fail_count > FETCH_FAIL_MAX) {
            SetOpened(m_uvc_devh, false);
            emit NotifyDistance(DISTANCE_NONE);
            uvc_stream_stop(strmh);
            return;
        }
        uint16_t distance = 0;
        const int read = UvcCtrlGetDistance(m_uvc_devh, &distance);
        if (read == 0) {
            const bool in_range = distance >= DISTANCE_RANGE_MIN && distance <= DISTANCE_RANGE_MAX;
            UvcCtrlSetTriLed(m_uvc_devh, in_range ? LED_MODE_IN_RANGE : LED_MODE_OUT_OF_RANGE);
            emit NotifyDistance(static_cast<int16_t>(distance));
        } else if (RequestSaysDeviceGone(read)) {
            // libuvc's polled stream does not report an unplugged camera, it only stops
            // delivering; the vendor request after the fetch is what tells at once.
            EndRunOfGoneDevice(strmh);
            return;
        }
    }
}

// Without this the thread would keep fetching from a dead stream until the failure count ran
// out, many seconds in which the window shows the camera online and operations get no frames. The
// offline report comes now, also when the camera is back before the next scan, so that the
// window shows the outage; the scan then reports it online again once it is back.
void CUvcStreaming::EndRunOfGoneDevice(uvc_stream_handle_t* strmh) {
    SetOpened(m_uvc_devh, false);
    emit NotifyDistance(DISTANCE_NONE);
    emit NotifyOnlineState(false);
    uvc_stream_stop(strmh);
}

// Stream negotiation, stream open and start, the streaming run, and the stream's close.
void CUvcStreaming::RunStream() {
    uvc_stream_ctrl_t ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    const uvc_error_t r =
        uvc_get_stream_ctrl_format_size(m_uvc_devh, &ctrl, UVC_FRAME_FORMAT_MJPEG, UVC_FRAME_WIDTH,
                                        UVC_FRAME_HEIGHT, UVC_FRAME_FPS);
    if (r < 0) {
        qDebug() << "uvc_get_stream_ctrl_format_size ERR" << r;
        SetOpened(m_uvc_devh, false);
        return;
    }
    uvc_stream_handle_t* strmh = nullptr;
    if (uvc_stream_open_ctrl(m_uvc_devh, &strmh, &ctrl) < 0) {
        printf("%s - uvc_stream_open_ctrl ERR\r\n", "run");
        SetOpened(m_uvc_devh, false);
        return;
    }
    if (uvc_stream_start(strmh, nullptr, nullptr, 0) < 0) {
        printf("%s - uvc_stream_start ERR\r\n", "run");
        SetOpened(m_uvc_devh, false);
    } else {
        qDebug() << "Streaming init DONE";
        UvcGetDevVer();
        m_fail_count = 0;
        StreamFrames(strmh);
    }
    uvc_stream_close(strmh);
}

// One request: context, device, handle and stream, each released in reverse order.
void CUvcStreaming::RunRequest() {
    uvc_error_t r = uvc_init(&m_uvc_ctx, nullptr);
    if (r < 0) {
        qDebug() << "uvc_init ERR" << r;
        return;
    }
    r = uvc_find_device(m_uvc_ctx, &m_uvc_dev, UVC_VENDOR_ID, UVC_PRODUCT_ID, nullptr);
    if (r < 0) {
        qDebug() << "uvc_find_device ERR" << r;
    } else {
        uvc_device_handle_t* devh = nullptr;
        r = uvc_open(m_uvc_dev, &devh);
        if (r < 0) {
            qDebug() << "uvc_open ERR" << r;
            SetOpened(m_uvc_devh, false);
        } else {
            SetOpened(devh, true);
            RunStream();
            uvc_close(m_uvc_devh);
        }
        uvc_unref_device(m_uvc_dev);
    }
    uvc_exit(m_uvc_ctx);
}

namespace {
constexpr unsigned long kAbsentRescanPauseMs = 50;
}  // namespace

void CUvcStreaming::run() {
    InitRawDataList();
    while (!isInterruptionRequested()) {
        if (!IsOnline()) {
            emit NotifyOnlineState(false);
            // A scan of a bus without the camera returns at once; without a pause the offline
            // reports would pile up in the window's event queue faster than it can take them.
            QThread::msleep(kAbsentRescanPauseMs);
            continue;
        }
        emit NotifyOnlineState(true);
        {
            PosixLock lock(&m_mutex);
            while (!m_streaming && !isInterruptionRequested()) {
                pthread_cond_wait(&m_cond, &m_mutex);
            }
            if (!m_streaming) {
                break;
            }
        }
        RunRequest();
        PosixLock lock(&m_mutex);
        m_streaming = false;
        m_opened = false;
    }
}
