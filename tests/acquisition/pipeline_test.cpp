// Both workers together: the camera thread streams the stand-in camera's frames through the
// raw-frame queue to the image thread, whose eye images reach the eye-image queue.
#include <gtest/gtest.h>

#include <atomic>

#include "camera_test_support.h"
#include "camsim_control.h"
#include "data_queue.h"
#include "fake_eye_detect.h"
#include "recv_img_handle.h"
#include "uvc_stream_handle.h"

namespace {

TEST(Pipeline, StreamedFramesBecomeQueuedEyeImages) {
    camsim::Reset();
    std::vector<unsigned char> grey(3280 * 1840);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i % 251);
    camsim::SetFrames({camsim::EncodeGreyJpeg(grey.data(), 3280, 1840)});
    ScriptDetector(0, 2, {900, 500, 1100, 700}, {1900, 520, 2100, 720});

    CUvcStreaming cam(nullptr);
    CImgHandle img(nullptr);
    WorkerEnd cam_end(cam), img_end(img);
    std::atomic<int> online{0}, previews{0};
    QObject::connect(&cam, &CUvcStreaming::NotifyOnlineState, [&](bool on) { online += on; });
    QObject::connect(&img, &CImgHandle::NotifyShowBackground, [&](const QImage&) { previews++; });
    cam.start();  // initialises the raw-frame queue before the image thread waits on it
    ASSERT_TRUE(WaitUntil([&] { return online > 0; }));
    img.start();
    cam.SlotSetStreaming(true);

    int with_both = 0;
    ASSERT_TRUE(WaitUntil([&] {
        T_StdListNode* node = GetIrisDataOccupyNodeTimeout(0, IRIS_WAIT_MS);
        if (node != nullptr) {
            with_both += IrisDataOf(node)->left_valid && IrisDataOf(node)->right_valid;
            PutIrisDataVacancyNode(node);
        }
        return with_both >= 3;
    }));
    EXPECT_GE(previews, 3);

    cam.requestInterruption();
    cam.SlotSetStreaming(false);
    EXPECT_TRUE(cam_end.Join());
    img.requestInterruption();
    T_StdListNode* wake = GetRawDataVacancyNode();  // one last, empty frame ends the image thread
    ASSERT_NE(wake, nullptr);
    RawDataOf(wake)->data_bytes = 0;
    PutRawDataOccupyNode(wake);
    EXPECT_TRUE(img_end.Join());
    camsim::Reset();
}

}  // namespace
