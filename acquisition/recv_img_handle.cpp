// The image thread's loop and the saving of eye images.
#include "recv_img_handle.h"

#include <libyuv/scale.h>
#include <stdlib.h>
#include <string.h>

#include <QDebug>
#include <mutex>

#include "acquisition_testing.h"
#include "data_queue.h"
#include "eye_detect_wrap.h"
#include "img_convert.h"

namespace {

// seam_lock guards seam_in_force. A default-made seam, with both pointers null, means malloc and
// free.
std::mutex seam_lock;
T_AcquisitionTesting seam_in_force;

// Returns a copy, so the caller uses the seam after the lock is released.
T_AcquisitionTesting SeamInForce() {
    std::lock_guard<std::mutex> lock(seam_lock);
    return seam_in_force;
}

// The thread's three frame buffers, from the allocator in force when the thread started.
struct Buffers {
    void* (*alloc)(size_t) = malloc;
    void (*release)(void*) = free;
    unsigned char* preview = nullptr;
    unsigned char* bmp = nullptr;
    unsigned char* decode = nullptr;

    // The allocator pair is captured once here. A later AcquisitionSetTesting cannot pair one
    // thread's alloc with a different release.
    Buffers() {
        const T_AcquisitionTesting seam = SeamInForce();
        if (seam.alloc != nullptr) alloc = seam.alloc;
        if (seam.release != nullptr) release = seam.release;
    }
    // Each allocation is tried only after the previous one succeeded. Whatever was obtained before
    // a failure is released by the destructor.
    bool Allocate() {
        preview = static_cast<unsigned char*>(alloc(PREVIEW_BUF_SIZE));
        if (preview != nullptr) bmp = static_cast<unsigned char*>(alloc(PREVIEW_BUF_SIZE));
        if (bmp != nullptr) decode = static_cast<unsigned char*>(alloc(DECODE_BUF_SIZE));
        return decode != nullptr;
    }
    // Releases in reverse order and skips null pointers, so a partial Allocate is handled.
    ~Buffers() {
        if (decode != nullptr) release(decode);
        if (bmp != nullptr) release(bmp);
        if (preview != nullptr) release(preview);
    }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
};

QImage EyeImage(const uint8_t* pixels) {
    // copy() detaches the image from the node's bytes, which are overwritten once the node is
    // reused.
    return QImage(pixels, IRIS_IMG_WIDTH, IRIS_IMG_HEIGHT, IRIS_IMG_WIDTH,
                  QImage::Format_Grayscale8)
        .copy();
}

}  // namespace

void AcquisitionSetTesting(const T_AcquisitionTesting& seam) {
    std::lock_guard<std::mutex> lock(seam_lock);
    seam_in_force = seam;
}

// The parent argument is ignored, and the thread object is created without a Qt parent.
CImgHandle::CImgHandle(QObject* /*parent*/) : QThread(nullptr) {}

CImgHandle::~CImgHandle() = default;

void CImgHandle::SlotSetSaveState(bool save, const QString& folder) {
    pthread_mutex_lock(&m_save_lock);
    // Switch and folder are written under one lock, so SaveIris never reads a switch from one call
    // with the folder from another.
    m_save_enabled = save;
    m_save_dir = folder;
    pthread_mutex_unlock(&m_save_lock);
}

// The image comes by value, as the class's interface gives it (a shared, counted copy).
void CImgHandle::SaveIris(unsigned char eye, timeval /*time*/,
                          QImage image) {  // NOLINT(performance-unnecessary-value-param)
    bool enabled;
    QString dir;
    // The pair is copied under the lock, and the lock is released before the file is written.
    pthread_mutex_lock(&m_save_lock);
    enabled = m_save_enabled;
    dir = m_save_dir;
    pthread_mutex_unlock(&m_save_lock);
    if (!enabled) {
        return;
    }
    // These counters are function statics, shared by every CImgHandle. They advance even when
    // saving fails.
    static int iris_left_count = 1;
    static int iris_right_count = 1;
    QString name;
    if (eye == EYE_LEFT) {
        name = QString("left-%1").arg(iris_left_count++);
    } else if (eye == EYE_RIGHT) {
        name = QString("right-%1").arg(iris_right_count++);
    } else {
        return;
    }
    image.save(dir + "/" + name + ".bmp");
}

// Each pass returns its raw node to the free list, and its eye-image node either to the free list
// or, filled, to the queue.
void CImgHandle::run() {
    QImage preview_img;
    QImage left_img;
    QImage right_img;
    Buffers buf;
    if (!buf.Allocate()) {
        return;
    }
    // The result is not checked. If the pool cannot be allocated, GetIrisDataVacancyNode returns
    // null and each raw frame is handed straight back.
    InitIrisDataList();
    while (!isInterruptionRequested()) {
        // This wait has no time limit, so an interruption request is seen only after a frame
        // arrives or the wait returns null.
        T_StdListNode* raw_node = GetRawDataOccupyNode();
        if (raw_node == nullptr) {
            qDebug() << "img handle no raw data node";
            continue;
        }
        T_StdListNode* iris_node = GetIrisDataVacancyNode();
        if (iris_node == nullptr) {
            PutRawDataVacancyNode(raw_node);
            qDebug() << "img handle no iris data node";
            continue;
        }
        T_RawDataNode* raw = RawDataOf(raw_node);
        const int width = static_cast<int>(raw->width);
        const int height = static_cast<int>(raw->height);
        const unsigned long bytes = static_cast<unsigned long>(raw->data_bytes);
        timeval now;
        gettimeofday(&now, nullptr);

        // The header is read first, so a frame too large for the decode buffer never enters it.
        if (bytes > RAW_DATA_SIZE ||
            TJpegYuvFits(raw->data, bytes, width, height, DECODE_BUF_SIZE) != 0 ||
            TJpeg2Yuv(raw->data, bytes, width, height, buf.decode) != 0) {
            PutRawDataVacancyNode(raw_node);
            PutIrisDataVacancyNode(iris_node);
            qDebug() << "TJpeg2Yuv ERR";
            continue;
        }
        // Only the Y plane is scaled, with stride equal to width, to 640 × 360 without filtering.
        libyuv::ScalePlane(buf.decode, width, width, height, buf.preview, PREVIEW_WIDTH,
                           PREVIEW_WIDTH, PREVIEW_HEIGHT, libyuv::kFilterNone);
        YUV400ToBmpMirror(buf.preview, PREVIEW_WIDTH, PREVIEW_HEIGHT, buf.bmp);
        // The raw node goes back as soon as it is decoded, before eye detection, so the camera
        // thread can refill it.
        PutRawDataVacancyNode(raw_node);

        T_IrisDataNode* node = IrisDataOf(iris_node);
        // Both presence bytes are cleared first because CropEyeFromYuv only ever sets them.
        node->left_valid = 0;
        node->right_valid = 0;
        T_KvEyeOutput eyes;
        // Zeroed so that eye_num reads 0 for anything the detector leaves unwritten.
        memset(&eyes, 0, sizeof(eyes));
        // The crop windows need a frame of at least one eye image.
        if (EyeDetect(width, height, reinterpret_cast<char*>(buf.decode), &eyes) == 0 &&
            width >= IRIS_IMG_WIDTH && height >= IRIS_IMG_HEIGHT) {
            CropEyeFromYuv(width, height, &eyes, buf.decode, node->left_img, node->right_img,
                           &node->left_valid, &node->right_valid);
        }
        // The BMP written above is parsed back into a QImage. PREVIEW_BMP_SIZE is exactly the
        // bytes YUV400ToBmpMirror wrote for 640 × 360.
        if (preview_img.loadFromData(buf.bmp, PREVIEW_BMP_SIZE, "BMP")) {
            emit NotifyShowBackground(preview_img);
        }
        if (node->left_valid) {
            left_img = EyeImage(node->left_img);
            emit NotifyShowIris(EYE_LEFT, left_img);
            SaveIris(EYE_LEFT, now, left_img);
        }
        if (node->right_valid) {
            right_img = EyeImage(node->right_img);
            emit NotifyShowIris(EYE_RIGHT, right_img);
            SaveIris(EYE_RIGHT, now, right_img);
        }
        // The node is queued even when no eye was found, in which case both presence bytes are 0.
        PutIrisDataOccupyNode(iris_node);
    }
}
