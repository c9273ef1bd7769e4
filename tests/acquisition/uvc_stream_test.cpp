// The camera thread against the stand-in camera: scanning, waiting, opening, streaming, closing.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <atomic>

#include "camera_test_support.h"
#include "camsim_control.h"
#include "data_queue.h"
#include "uvc_ctrl.h"
#include "uvc_stream_handle.h"

namespace {

using Calls = std::vector<std::string>;

class CameraThread : public ::testing::Test {
  protected:
    void SetUp() override {
        camsim::Reset();
        // Fetches of an unplugged stream wait 1/100 of their time, so that its run ends quickly.
        camsim::SetFetchWaitScale(0.01);
        QObject::connect(&m_cam, &CUvcStreaming::NotifyOnlineState,
                         [this](bool online) { (online ? m_online : m_offline)++; });
        QObject::connect(&m_cam, &CUvcStreaming::NotifyDevVersion,
                         [this](const QString& v) { m_versions.Add(v.toStdString()); });
        QObject::connect(&m_cam, &CUvcStreaming::NotifyDistance, [this](int d) {
            m_distances.Add(d);
            if (d == DISTANCE_NONE) camsim::Note("distance -1");
        });
    }
    void TearDown() override {
        m_cam.requestInterruption();
        m_cam.SlotSetStreaming(false);
        EXPECT_TRUE(m_cam_end.Join());
        for (const auto& r : camsim::Requests()) EXPECT_FALSE(r.closed_handle);
        camsim::Reset();
    }

    void StartOnline() {
        m_cam.start();
        ASSERT_TRUE(WaitUntil([&] { return m_online > 0; }));
    }
    // Requests streaming and waits for its first distance report.
    void StartStreaming() {
        const size_t before = m_distances.Count();
        m_cam.SlotSetStreaming(true);
        ASSERT_TRUE(WaitUntil([&] { return m_distances.Count() > before; }));
    }
    // The calls logged from index from on.
    static Calls CallsFrom(size_t from) {
        Calls all = camsim::Calls();
        return Calls(all.begin() + std::min(from, all.size()), all.end());
    }
    static bool Contains(const Calls& calls, const std::string& s) {
        return std::find(calls.begin(), calls.end(), s) != calls.end();
    }
    // Calls of the release after a run: from "uvc_stream_stop" on, with distance and notes.
    static Calls Tail(const Calls& calls, size_t n) {
        return Calls(calls.end() - std::min(n, calls.size()), calls.end());
    }
    // The offline report goes out before the release, so a test that saw it waits for the last
    // release step before it reads the calls.
    static bool WaitForRelease() {
        return WaitUntil([] {
            const Calls calls = camsim::Calls();
            return !calls.empty() && calls.back() == "uvc_exit";
        });
    }

    CUvcStreaming m_cam{nullptr};
    WorkerEnd m_cam_end{m_cam};
    std::atomic<int> m_online{0};
    std::atomic<int> m_offline{0};
    Recorded<std::string> m_versions;
    Recorded<int> m_distances;
};

TEST_F(CameraThread, AbsentCameraIsRescannedAfterAPauseUntilPluggedIn) {
    camsim::Unplug();
    m_cam.start();
    ASSERT_TRUE(WaitUntil([&] { return m_offline >= 50; }));
    EXPECT_EQ(m_online, 0);
    EXPECT_GE(camsim::ScanCount(), 50u);
    camsim::Plug();
    ASSERT_TRUE(WaitUntil([&] { return m_online > 0; }));
    // Waiting for a request: no more scans, no more reports.
    const uint64_t scans = camsim::ScanCount();
    const int offline = m_offline;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(camsim::ScanCount(), scans);
    EXPECT_EQ(m_offline, offline);
    EXPECT_EQ(m_online, 1);
    EXPECT_EQ(camsim::OpenDefaultContexts(), 0);
    EXPECT_TRUE(camsim::Calls().size() <= 2u);  // "unplug", "plug": nothing opened
}

TEST_F(CameraThread, UnreadableDescriptorBeforeTheCameraMeansAbsent) {
    camsim::SetOtherDevices(1, true);
    m_cam.start();
    ASSERT_TRUE(WaitUntil([&] { return m_offline >= 5; }));
    EXPECT_EQ(m_online, 0);
    camsim::SetOtherDevices(1, false);
    EXPECT_TRUE(WaitUntil([&] { return m_online > 0; }));
}

TEST_F(CameraThread, StreamsFramesReportsVersionAndSwitchesOffInOrder) {
    const uint8_t block[64] = {1, 0, 2, 3, 1, 0, 'A', 'B', 'C', 0, 'X', 'Y', 'Z'};
    camsim::SetVersionBlock(block, 64);
    camsim::SetDistance(350);
    StartOnline();
    StartStreaming();
    ASSERT_EQ(m_versions.Values(), std::vector<std::string>{"HW:102, SW:310, ABC,XYZ"});
    EXPECT_EQ(m_distances.Last(), 350);
    EXPECT_EQ(camsim::LedMode(), LED_MODE_IN_RANGE);

    // The frames reach the raw-frame queue as the camera delivered them.
    ASSERT_TRUE(WaitUntil([] { return camsim::FramesFetched() >= 2; }));
    T_StdListNode* node = GetRawDataOccupyNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RawDataOf(node)->frame_format, 7u);
    EXPECT_EQ(RawDataOf(node)->width, 3280u);
    EXPECT_EQ(RawDataOf(node)->height, 1840u);
    EXPECT_GT(RawDataOf(node)->data_bytes, 1000u);
    EXPECT_EQ(RawDataOf(node)->data[0], 0xFF);  // a JPEG's start marker
    EXPECT_EQ(RawDataOf(node)->data[1], 0xD8);
    PutRawDataVacancyNode(node);

    m_cam.SlotSetStreaming(true);  // already streaming: nothing changes
    const int online = m_online;
    const size_t mark = camsim::Calls().size();
    m_cam.SlotSetStreaming(false);
    ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
    const Calls calls = CallsFrom(mark);
    EXPECT_EQ(Tail(calls, 7), (Calls{"led 0", "distance -1", "uvc_stream_stop", "uvc_stream_close",
                                     "uvc_close", "uvc_unref_device", "uvc_exit"}));
    EXPECT_EQ(m_distances.Last(), DISTANCE_NONE);
    EXPECT_FALSE(camsim::StreamRunning());
    const Calls all = camsim::Calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), "uvc_init"), 1);
    for (const auto& r : camsim::Requests()) {
        EXPECT_EQ(r.index, 0x0200);
        EXPECT_EQ(r.timeout, 0u);
    }
    // Every run needs a new request: the thread waits again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(camsim::StreamRunning());
    EXPECT_EQ(m_versions.Count(), 1u);
}

TEST_F(CameraThread, DistanceChoosesTheLedMode) {
    StartOnline();
    StartStreaming();
    struct Row {
        uint16_t reading;
        int led, reported;
    } rows[] = {{300, 1, 300}, {301, 4, 301},  {399, 4, 399},
                {400, 1, 400}, {65535, 1, -1}, {32768, 1, -32768}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reading);
        camsim::SetDistance(r.reading);
        EXPECT_TRUE(WaitUntil([&] { return m_distances.Last() == r.reported; }));
        EXPECT_TRUE(WaitUntil([&] { return camsim::LedMode() == r.led; }));
    }
    // A failed distance read sets no LED and reports nothing.
    camsim::FailDistanceReads(1000000, LIBUSB_ERROR_PIPE);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a pass may be under way
    camsim::ClearRequests();
    const size_t reports = m_distances.Count();
    ASSERT_TRUE(WaitUntil([] { return camsim::Requests().size() >= 3; }));
    for (const auto& r : camsim::Requests()) EXPECT_EQ(r.value, 0x2600);
    EXPECT_EQ(m_distances.Count(), reports);
}

TEST_F(CameraThread, ThirtyFailedFetchesAreToleratedTheThirtyFirstEndsTheRun) {
    StartOnline();
    for (int result : {static_cast<int>(UVC_ERROR_TIMEOUT), 0 /* success without a frame */}) {
        SCOPED_TRACE(result);
        StartStreaming();
        for (int round = 0; round < 2; ++round) {
            // 30 in a row, then a good fetch starts the count again.
            camsim::FailFetches(FETCH_FAIL_MAX, result);
            ASSERT_TRUE(WaitUntil([] { return camsim::PendingFetchFailures() == 0; }));
            const uint64_t fetched = camsim::FramesFetched();
            ASSERT_TRUE(WaitUntil([&] { return camsim::FramesFetched() > fetched; }));
            EXPECT_TRUE(camsim::StreamRunning());
            EXPECT_NE(m_distances.Last(), DISTANCE_NONE);
        }
        const int online = m_online;
        camsim::FailFetches(FETCH_FAIL_MAX + 1, result);
        ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
        const Calls calls = camsim::Calls();
        EXPECT_EQ(Tail(calls, 6), (Calls{"distance -1", "uvc_stream_stop", "uvc_stream_close",
                                         "uvc_close", "uvc_unref_device", "uvc_exit"}));
        EXPECT_FALSE(Contains(Tail(calls, 8), "led 0"));
        EXPECT_EQ(m_distances.Last(), DISTANCE_NONE);
    }
}

// Frames longer than a raw node's data area are fetched but never queued; the run goes on.
TEST_F(CameraThread, OversizedFramesAreDroppedWhileStreamingGoesOn) {
    StartOnline();
    StartStreaming();
    camsim::DamageFrames(1000000, camsim::Damage::kOversize);
    // Frames published before the damage have been fetched by now; mark all nodes unfilled.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<T_StdListNode*> held;
    for (int i = 0; i < RAW_DATA_NODE_NUM; ++i) held.push_back(GetRawDataVacancyNode());
    for (T_StdListNode* n : held) {
        ASSERT_NE(n, nullptr);
        RawDataOf(n)->data_bytes = 0;
        PutRawDataVacancyNode(n);
    }
    const uint64_t fetched = camsim::FramesFetched();
    ASSERT_TRUE(WaitUntil([&] { return camsim::FramesFetched() >= fetched + 3; }));
    std::vector<T_StdListNode*> nodes;
    for (int i = 0; i < RAW_DATA_NODE_NUM; ++i) nodes.push_back(GetRawDataVacancyNode());
    for (T_StdListNode* n : nodes) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(RawDataOf(n)->data_bytes, 0u);  // nothing was queued into it
    }
    for (T_StdListNode* n : nodes) PutRawDataVacancyNode(n);
    EXPECT_TRUE(camsim::StreamRunning());
    EXPECT_NE(m_distances.Last(), DISTANCE_NONE);
}

TEST_F(CameraThread, UnpluggingWhileStreamingEndsTheRunAndTheScanReportsOffline) {
    StartOnline();
    StartStreaming();
    camsim::Unplug();
    ASSERT_TRUE(WaitUntil([&] { return m_offline > 0; }));
    EXPECT_EQ(m_distances.Last(), DISTANCE_NONE);
    ASSERT_TRUE(WaitForRelease());
    EXPECT_EQ(Tail(camsim::Calls(), 6), (Calls{"distance -1", "uvc_stream_stop", "uvc_stream_close",
                                               "uvc_close", "uvc_unref_device", "uvc_exit"}));
    camsim::Plug();
    const int online = m_online;
    ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
    StartStreaming();  // a new request streams from the new plug-in
    EXPECT_TRUE(camsim::StreamRunning());
}

// The errors that mean the camera has gone end the run at the first one, without an LED request;
// the offline report comes before the release, and the scan then finds the camera again.
TEST_F(CameraThread, DeviceGoneErrorsEndTheRunAtOnceAndReportOffline) {
    struct Row {
        const char* what;
        bool fetch;  // else the distance read after a fetch
        int code;
    } rows[] = {
        {"fetch: no device", true, UVC_ERROR_NO_DEVICE},
        {"fetch: I/O error", true, UVC_ERROR_IO},
        {"distance read: no device", false, LIBUSB_ERROR_NO_DEVICE},
        {"distance read: I/O error", false, LIBUSB_ERROR_IO},
    };
    QObject::connect(&m_cam, &CUvcStreaming::NotifyOnlineState, [](bool online) {
        if (!online) camsim::Note("offline");
    });
    StartOnline();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        StartStreaming();
        const int offline = m_offline;
        const int online = m_online;
        if (r.fetch) {
            camsim::FailFetches(1, r.code);
        } else {
            camsim::FailDistanceReads(1, r.code);
        }
        ASSERT_TRUE(WaitUntil([&] { return m_offline > offline; }));
        ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
        const Calls calls = camsim::Calls();
        EXPECT_EQ(Tail(calls, 7),
                  (Calls{"distance -1", "offline", "uvc_stream_stop", "uvc_stream_close",
                         "uvc_close", "uvc_unref_device", "uvc_exit"}));
        EXPECT_FALSE(Contains(Tail(calls, 8), "led 0"));
        EXPECT_EQ(m_distances.Last(), DISTANCE_NONE);
    }
}

// Unplugged and plugged in again at once, as a loose cable does: the old handle is dead for good,
// so the run ends at its first fetch or distance read instead of fetching from a dead stream
// until thirty fetches have failed; the outage is reported and a new request streams again.
TEST_F(CameraThread, QuickReplugEndsTheDeadRunAtOnceAndTheNextRequestStreams) {
    camsim::SetFetchWaitScale(1.0);  // a dead stream's fetches wait their whole time
    StartOnline();
    StartStreaming();
    camsim::Unplug();
    camsim::Plug();
    ASSERT_TRUE(WaitUntil([&] { return m_offline > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return m_online > 1; }));
    EXPECT_EQ(m_distances.Last(), DISTANCE_NONE);
    EXPECT_FALSE(camsim::StreamRunning());
    StartStreaming();
    const uint64_t fetched = camsim::FramesFetched();
    EXPECT_TRUE(WaitUntil([&] { return camsim::FramesFetched() > fetched; }));
}

TEST_F(CameraThread, FailedOpenStepsReleaseInReverseAndClearTheRequest) {
    struct Row {
        camsim::Step step;
        int code;
        Calls calls;
    } rows[] = {
        {camsim::Step::kInit, UVC_ERROR_OTHER, {"uvc_init -99"}},
        {camsim::Step::kFindDevice,
         UVC_ERROR_NO_DEVICE,
         {"uvc_init", "uvc_find_device -4", "uvc_exit"}},
        {camsim::Step::kOpen,
         UVC_ERROR_ACCESS,
         {"uvc_init", "uvc_find_device", "uvc_open -3", "uvc_unref_device", "uvc_exit"}},
        {camsim::Step::kFormat,
         UVC_ERROR_INVALID_MODE,
         {"uvc_init", "uvc_find_device", "uvc_open", "uvc_get_stream_ctrl_format_size -51",
          "uvc_close", "uvc_unref_device", "uvc_exit"}},
        {camsim::Step::kStreamOpen,
         UVC_ERROR_BUSY,
         {"uvc_init", "uvc_find_device", "uvc_open", "uvc_get_stream_ctrl_format_size",
          "uvc_stream_open_ctrl -6", "uvc_close", "uvc_unref_device", "uvc_exit"}},
        {camsim::Step::kStreamStart,
         UVC_ERROR_IO,
         {"uvc_init", "uvc_find_device", "uvc_open", "uvc_get_stream_ctrl_format_size",
          "uvc_stream_open_ctrl", "uvc_stream_start -1", "uvc_stream_close", "uvc_close",
          "uvc_unref_device", "uvc_exit"}},
    };
    StartOnline();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.calls.back());
        camsim::FailNext(r.step, r.code);
        const size_t mark = camsim::Calls().size();
        const int online = m_online;
        m_cam.SlotSetStreaming(true);
        ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
        EXPECT_EQ(CallsFrom(mark), r.calls);
        // The request was cleared: nothing is opened again until the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(camsim::Calls().size(), mark + r.calls.size());
    }
    EXPECT_TRUE(m_versions.Empty());
    EXPECT_TRUE(m_distances.Empty());
    StartStreaming();
}

TEST_F(CameraThread, UnpluggedWhileWaitingIsNoticedAtTheNextRequest) {
    StartOnline();
    camsim::Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_offline, 0);
    const size_t mark = camsim::Calls().size();
    m_cam.SlotSetStreaming(true);
    ASSERT_TRUE(WaitUntil([&] { return m_offline > 0; }));
    ASSERT_TRUE(WaitForRelease());
    EXPECT_EQ(CallsFrom(mark), (Calls{"uvc_init", "uvc_find_device -4", "uvc_exit"}));
}

TEST_F(CameraThread, SwitchingOffWhileWaitingKeepsWaiting) {
    StartOnline();
    const uint64_t scans = camsim::ScanCount();
    m_cam.SlotSetStreaming(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(camsim::ScanCount(), scans);
    EXPECT_EQ(m_online, 1);
    EXPECT_TRUE(camsim::Calls().empty());
}

TEST_F(CameraThread, VcmAndLedOffGoOutOnlyWhileTheCameraIsOpen) {
    m_cam.SlotCtrlVcm(100);
    EXPECT_EQ(m_cam.UvcLedOff(), 0);
    StartOnline();
    m_cam.SlotCtrlVcm(100);
    m_cam.UvcLedOff();
    EXPECT_TRUE(camsim::Requests().empty());

    StartStreaming();
    m_cam.SlotCtrlVcm(VCM_MAX);
    EXPECT_EQ(camsim::Vcm(), 1024);
    const auto requests = camsim::Requests();
    auto vcm = std::find_if(requests.begin(), requests.end(),
                            [](const camsim::ControlRequest& r) { return r.value == 0x0600; });
    ASSERT_NE(vcm, requests.end());
    EXPECT_EQ(vcm->data, (std::vector<uint8_t>{0x00, 0x04}));
    EXPECT_EQ(m_cam.UvcLedOff(), 0);
    EXPECT_TRUE(Contains(camsim::Calls(), "led 0"));

    const int online = m_online;
    m_cam.SlotSetStreaming(false);
    ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
    camsim::ClearRequests();
    m_cam.SlotCtrlVcm(5);
    m_cam.UvcLedOff();
    EXPECT_TRUE(camsim::Requests().empty());
}

// GUI-thread requests racing the thread's closing of the device never reach a closed handle.
TEST_F(CameraThread, GuiRequestsNeverOverlapTheClosing) {
    StartOnline();
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        int v = 0;
        while (!stop) {
            m_cam.SlotCtrlVcm(v++ % 1025);
            m_cam.UvcLedOff();
        }
    });
    for (int run = 0; run < 4; ++run) {
        StartStreaming();
        const int online = m_online;
        m_cam.SlotSetStreaming(false);
        ASSERT_TRUE(WaitUntil([&] { return m_online > online; }));
    }
    stop = true;
    gui.join();
    for (const auto& r : camsim::Requests()) ASSERT_FALSE(r.closed_handle);
}

TEST(UvcFormatDevVer, Texts) {
    struct Row {
        std::vector<uint8_t> head;  // the rest of the block is zero, unless fill is set
        char fill;
        std::string want;
    } rows[] = {
        {{1, 0, 2, 3, 1, 0, 'A', 'B', 'C', 0, 'X', 'Y', 'Z'}, 0, "HW:102, SW:310, ABC,XYZ"},
        {{}, 0, "HW:000, SW:000, ,"},
        {{255, 10, 0, 7, 99, 100, '%', '8', 0, '%', '1'}, 0, "HW:255100, SW:799100, %8,%1"},
        {{1, 2, 3, 4, 5, 6}, 'Q', "HW:123, SW:456, " + std::string(58, 'Q') + ","},
        {{1, 2, 3, 4, 5, 6, 0}, 'Z', "HW:123, SW:456, ," + std::string(57, 'Z')},
        {{0, 0, 0, 0, 0, 0, 0xE9, 0}, 0, "HW:000, SW:000, \xC3\xA9,"},  // Latin-1 e acute
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        uint8_t block[64];
        std::fill(std::begin(block), std::end(block), static_cast<uint8_t>(r.fill));
        std::copy(r.head.begin(), r.head.end(), block);
        EXPECT_EQ(UvcFormatDevVer(block).toStdString(), r.want);
    }
}

TEST(GetFrameData, CopiesTheFrameAndDropsOneTooLarge) {
    ASSERT_EQ(InitRawDataList(), 0);
    std::vector<uint8_t> bytes(RAW_DATA_SIZE + 1, 0x5A);
    uvc_frame_t frame{};
    frame.data = bytes.data();
    frame.width = 3280;
    frame.height = 1840;
    frame.frame_format = UVC_FRAME_FORMAT_MJPEG;
    frame.sequence = 9;
    frame.capture_time = {12, 34};
    frame.data_bytes = RAW_DATA_SIZE + 1;
    GetFrameData(&frame);
    frame.data_bytes = RAW_DATA_SIZE;
    GetFrameData(&frame);
    T_StdListNode* node = GetRawDataOccupyNode();
    ASSERT_NE(node, nullptr);
    const T_RawDataNode* raw = RawDataOf(node);
    EXPECT_EQ(raw->data_bytes, static_cast<uint64_t>(RAW_DATA_SIZE));
    EXPECT_EQ(raw->sequence, 9u);
    EXPECT_EQ(raw->capture_time.tv_usec, 34);
    EXPECT_EQ(raw->data[RAW_DATA_SIZE - 1], 0x5A);
    // Only the fitting frame was queued: two free nodes remain and nothing to steal.
    EXPECT_NE(GetRawDataVacancyNode(), nullptr);
    EXPECT_NE(GetRawDataVacancyNode(), nullptr);
    EXPECT_EQ(GetRawDataVacancyNode(), nullptr);
}

}  // namespace
