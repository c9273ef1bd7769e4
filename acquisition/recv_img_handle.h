// The image thread: takes raw frames, decodes them to grey, sends the mirrored 640 x 360 preview,
// crops the detected eyes into eye-image nodes, sends and optionally saves the eye images, and
// queues the nodes for user management.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <sys/time.h>

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>

constexpr int PREVIEW_WIDTH = 640;
constexpr int PREVIEW_HEIGHT = 360;
constexpr int PREVIEW_BMP_SIZE = 1078 + PREVIEW_WIDTH * PREVIEW_HEIGHT;  // 231478
constexpr int PREVIEW_BUF_SIZE = 3 * 1024 * 1024;
// Planar YUV of one frame, 3280 x 1840 even without subsampling.
constexpr int DECODE_BUF_SIZE = 18874368;

class CImgHandle : public QThread {
    Q_OBJECT

  public:
    explicit CImgHandle(QObject* parent = nullptr);
    ~CImgHandle() override;

    // Saves one eye image as <folder>/left-N.bmp or right-N.bmp when saving is on; each eye's N
    // counts from 1 at program start and advances with every attempt. Image thread.
    void SaveIris(unsigned char eye, timeval time, QImage image);

  signals:
    void NotifyShowBackground(const QImage& image);
    void NotifyShowIris(int eye, const QImage& image);

  public slots:
    // Stores the save switch and folder as one pair; the image thread sees the old or the new one.
    void SlotSetSaveState(bool save, const QString& folder);

  protected:
    // Never returns once its buffers exist, in the program; a test may end it with
    // requestInterruption() followed by one more raw frame.
    void run() override;

  private:
    bool m_save_enabled = false;
    QString m_save_dir;
    pthread_mutex_t m_save_lock = PTHREAD_MUTEX_INITIALIZER;  // guards the pair above
};
