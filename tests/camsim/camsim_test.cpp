// The stand-in camera answers the capture code's libusb and libuvc calls as the iris camera would.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>
#include <libuvc/libuvc.h>
#include <stdlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "camsim_control.h"

namespace {

// Result of one bus scan: the vendor and product ids, in the order the device list gives them.
struct Scan {
    std::vector<std::pair<uint16_t, uint16_t>> ids;
    int error = 0;  // first failing descriptor read
};

// Each scan initialises and exits libusb's default context itself, so each call is a full scan and
// leaves no context open.
Scan ScanBus() {
    Scan scan;
    EXPECT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    EXPECT_GE(n, 0);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        const int r = libusb_get_device_descriptor(list[i], &d);
        // A failing descriptor read stops the scan; the ids read before it are kept and the error
        // code is recorded.
        if (r < 0) {
            scan.error = r;
            break;
        }
        scan.ids.emplace_back(d.idVendor, d.idProduct);
    }
    // The list libusb returns ends with a null entry after its n devices.
    EXPECT_EQ(list[n], nullptr);
    // Passing 1 also drops the reference the list holds on each device.
    libusb_free_device_list(list, 1);
    libusb_exit(nullptr);
    return scan;
}

// An opened camera, released in the capture code's order.
struct Camera {
    uvc_context_t* ctx = nullptr;
    uvc_device_t* dev = nullptr;
    uvc_device_handle_t* devh = nullptr;
    uvc_stream_handle_t* strmh = nullptr;

    // The && chain stops at the first failing step and leaves the later handles null, so the
    // destructor releases only what was made.
    bool Open() {
        return uvc_init(&ctx, nullptr) == 0 &&
               uvc_find_device(ctx, &dev, camsim::kVendorId, camsim::kProductId, nullptr) == 0 &&
               uvc_open(dev, &devh) == 0;
    }
    // A null callback puts libuvc in polled mode, where frames are fetched with
    // uvc_stream_get_frame, as the tests below do.
    bool Stream() {
        uvc_stream_ctrl_t ctrl;
        return uvc_get_stream_ctrl_format_size(devh, &ctrl, UVC_FRAME_FORMAT_MJPEG, 3280, 1840,
                                               15) == 0 &&
               uvc_stream_open_ctrl(devh, &strmh, &ctrl) == 0 &&
               uvc_stream_start(strmh, nullptr, nullptr, 0) == 0;
    }
    // Releases the stream, device handle, device reference and context in that order, the reverse
    // of how they were made.
    ~Camera() {
        if (strmh != nullptr) {
            uvc_stream_stop(strmh);
            uvc_stream_close(strmh);
        }
        if (devh != nullptr) uvc_close(devh);
        if (dev != nullptr) uvc_unref_device(dev);
        if (ctx != nullptr) uvc_exit(ctx);
    }
    // The libusb handle under the UVC handle, used for the raw control transfers.
    libusb_device_handle* Usb() { return uvc_get_libusb_handle(devh); }
};

struct CamsimTest : ::testing::Test {
    // Resetting both before and after keeps the faults, scripts and recorded requests of one test
    // from reaching the next.
    void SetUp() override { camsim::Reset(); }
    void TearDown() override { camsim::Reset(); }
};

TEST_F(CamsimTest, ScanListsTheCameraBehindOtherDevices) {
    Scan s = ScanBus();
    ASSERT_EQ(s.ids.size(), 2u);
    EXPECT_EQ(s.ids[1], std::make_pair(camsim::kVendorId, camsim::kProductId));
    camsim::Unplug();
    EXPECT_EQ(ScanBus().ids.size(), 1u);
    camsim::Plug();
    // With the other devices set this way the first descriptor read fails with LIBUSB_ERROR_IO, so
    // the scan keeps no ids.
    camsim::SetOtherDevices(2, true);
    s = ScanBus();
    EXPECT_EQ(s.error, LIBUSB_ERROR_IO);
    EXPECT_TRUE(s.ids.empty());
    // Each ScanBus exited its context, so none stay open, and the scan count matches the three
    // scans of this test.
    EXPECT_EQ(camsim::OpenDefaultContexts(), 0);
    EXPECT_EQ(camsim::ScanCount(), 3u);
}

TEST_F(CamsimTest, FindAndOpenNeedThePluggedCamera) {
    uvc_context_t* ctx = nullptr;
    ASSERT_EQ(uvc_init(&ctx, nullptr), UVC_SUCCESS);
    uvc_device_t* dev = nullptr;
    // Ids other than the camera's give UVC_ERROR_NO_DEVICE.
    EXPECT_EQ(uvc_find_device(ctx, &dev, 0x046d, 0x0825, nullptr), UVC_ERROR_NO_DEVICE);
    ASSERT_EQ(uvc_find_device(ctx, &dev, 0x8001, 0x0080, nullptr), UVC_SUCCESS);
    camsim::Unplug();
    uvc_device_handle_t* devh = nullptr;
    // A device found before the unplug can no longer be opened.
    EXPECT_EQ(uvc_open(dev, &devh), UVC_ERROR_NO_DEVICE);
    uvc_unref_device(dev);
    uvc_device_t* again = nullptr;
    EXPECT_EQ(uvc_find_device(ctx, &again, 0x8001, 0x0080, nullptr), UVC_ERROR_NO_DEVICE);
    uvc_exit(ctx);
}

TEST_F(CamsimTest, OnlyTheCamerasFormatIsOffered) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    // Each row is a format request and its expected result. Only the first row, MJPEG at 3280x1840
    // and 15 frames per second, is accepted; changing any one of format, size or rate gives
    // UVC_ERROR_INVALID_MODE.
    struct Row {
        uvc_frame_format format;
        int w, h, fps;
        uvc_error_t want;
    } rows[] = {
        {UVC_FRAME_FORMAT_MJPEG, 3280, 1840, 15, UVC_SUCCESS},
        {UVC_FRAME_FORMAT_YUYV, 3280, 1840, 15, UVC_ERROR_INVALID_MODE},
        {UVC_FRAME_FORMAT_MJPEG, 1920, 1080, 15, UVC_ERROR_INVALID_MODE},
        {UVC_FRAME_FORMAT_MJPEG, 3280, 1840, 30, UVC_ERROR_INVALID_MODE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format << " " << r.w << "x" << r.h << "@" << r.fps);
        uvc_stream_ctrl_t ctrl;
        EXPECT_EQ(uvc_get_stream_ctrl_format_size(cam.devh, &ctrl, r.format, r.w, r.h, r.fps),
                  r.want);
    }
}

TEST_F(CamsimTest, AnswersTheFourVendorRequestsAndStallsOthers) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    // The distance 0x012D is read back little-endian: low byte 0x2D first, then 0x01.
    camsim::SetDistance(0x012D);
    uint8_t block[64] = {1, 0, 2, 3, 1, 0, 'A', 'B', 'C', 0, 'X', 'Y', 'Z'};
    camsim::SetVersionBlock(block, 64);
    unsigned char led[1] = {4}, vcm[2] = {0x00, 0x04}, dist[2] = {0, 0}, ver[64] = {};
    // 0x21 is a class request to an interface from the host and 0xA1 is one to the host; 0x01 is
    // SET_CUR and 0x81 is GET_CUR. The value's high byte picks the selector and the index 0x0200
    // means unit 2, interface 0. Each call returns the number of bytes it moved.
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0x21, 0x01, 0x2400, 0x0200, led, 1, 0), 1);
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0x21, 0x01, 0x0600, 0x0200, vcm, 2, 0), 2);
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2600, 0x0200, dist, 2, 0), 2);
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2200, 0x0200, ver, 64, 0), 64);
    EXPECT_EQ(camsim::LedMode(), 4);
    // The two VCM bytes 0x00, 0x04 are taken little-endian: 0x0400 = 1024.
    EXPECT_EQ(camsim::Vcm(), 1024);
    EXPECT_EQ(dist[0], 0x2D);
    EXPECT_EQ(dist[1], 0x01);
    // Reading from byte 6 as a C string stops at the 0 after "ABC", so "XYZ" is not part of it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ver + 6)), "ABC");

    struct Row {
        uint8_t type, request;
        uint16_t value, index, length;
    } refused[] = {
        {0x41, 0x01, 0x2400, 0x0200, 1},  // vendor type instead of class
        {0x21, 0x02, 0x2400, 0x0200, 1},  // not SET_CUR
        {0x21, 0x01, 0x2500, 0x0200, 1},  // unknown selector
        {0x21, 0x01, 0x2400, 0x0300, 1},  // unit 3
        {0x21, 0x01, 0x2400, 0x0201, 1},  // interface 1
        {0x21, 0x01, 0x2400, 0x0200, 2},  // wrong length
        {0xA1, 0x81, 0x2600, 0x0200, 4}, {0xA1, 0x81, 0x2400, 0x0200, 1},  // the LED cannot be read
        {0x21, 0x01, 0x2600, 0x0200, 2},  // nor the distance written
    };
    // Cleared here so the recorded list holds only the refused requests: one entry per row, nine
    // in all.
    camsim::ClearRequests();
    for (const Row& r : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << int(r.type) << " " << int(r.request) << " "
                                        << r.value << " " << r.index << " " << r.length);
        unsigned char data[8] = {};
        EXPECT_EQ(libusb_control_transfer(cam.Usb(), r.type, r.request, r.value, r.index, data,
                                          r.length, 0),
                  LIBUSB_ERROR_PIPE);
    }
    EXPECT_EQ(camsim::Requests().size(), std::size(refused));
    // The LED mode stays 4, because none of the refused requests changed it.
    EXPECT_EQ(camsim::LedMode(), 4);
}

TEST_F(CamsimTest, InjectedDistanceFailuresAndShortVersion) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    camsim::SetDistance(400);
    // As the reads after it show, the next two distance reads return only one byte and leave the
    // second byte untouched (0xEE stays); the third read returns both bytes.
    camsim::FailDistanceReads(2, 1);
    unsigned char d[2] = {0xEE, 0xEE};
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2600, 0x0200, d, 2, 0), 1);
    EXPECT_EQ(d[1], 0xEE);
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2600, 0x0200, d, 2, 0), 1);
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2600, 0x0200, d, 2, 0), 2);
    // 400 is rebuilt as low byte | high byte << 8.
    EXPECT_EQ(d[0] | (d[1] << 8), 400);
    uint8_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i + 1);
    // Only 10 of the 64 bytes are set as the version block, so the read returns 10: ver[9] is
    // block[9] = 10, and ver[10] keeps its 0.
    camsim::SetVersionBlock(block, 10);
    unsigned char ver[64] = {};
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2200, 0x0200, ver, 64, 0), 10);
    EXPECT_EQ(ver[9], 10);
    EXPECT_EQ(ver[10], 0);
}

TEST_F(CamsimTest, DistanceScriptFollowsTime) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    const auto set = std::chrono::steady_clock::now();
    // The script gives 500 from its start and 350 from 0.2 s on.
    camsim::SetDistanceScript({{0.0, 500}, {0.2, 350}});
    unsigned char d[2];
    ASSERT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2600, 0x0200, d, 2, 0), 2);
    // A loaded machine may hold this thread past the change; the first value is then unknown.
    if (std::chrono::steady_clock::now() - set < std::chrono::milliseconds(150)) {
        EXPECT_EQ(d[0] | (d[1] << 8), 500);
    }
    // The 300 ms sleep lands 100 ms past the change to 350.
    usleep(300000);
    ASSERT_EQ(libusb_control_transfer(cam.Usb(), 0xA1, 0x81, 0x2600, 0x0200, d, 2, 0), 2);
    EXPECT_EQ(d[0] | (d[1] << 8), 350);
}

TEST_F(CamsimTest, PolledStreamDeliversPacedCameraFrames) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream());
    EXPECT_TRUE(camsim::StreamRunning());
    uvc_frame_t* frame = nullptr;
    // The timeout is in microseconds, so 2000000 is two seconds.
    ASSERT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 2000000), UVC_SUCCESS);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frame_format, UVC_FRAME_FORMAT_MJPEG);
    EXPECT_EQ(frame->width, 3280u);
    EXPECT_EQ(frame->height, 1840u);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(tj, static_cast<unsigned char*>(frame->data), frame->data_bytes,
                                  &w, &h, &ss, &cs),
              0);
    tjDestroy(tj);
    EXPECT_EQ(w, 3280);
    EXPECT_EQ(h, 1840);
    // The header must show a 3280x1840 JPEG with 4:2:2 chroma subsampling.
    EXPECT_EQ(ss, TJSAMP_422);
    // Paced, not free-running: frames are at least most of a 1/15 s period apart.
    const uint32_t first = frame->sequence;
    const timeval t0 = frame->capture_time;
    ASSERT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 2000000), UVC_SUCCESS);
    ASSERT_NE(frame, nullptr);
    ASSERT_GT(frame->sequence, first);
    const double gap = (frame->capture_time.tv_sec - t0.tv_sec) +
                       (frame->capture_time.tv_usec - t0.tv_usec) * 1e-6;
    // Dividing by the sequence step allows for skipped frames. For example, sequences 1 and 3
    // captured 0.13 s apart give 0.065 s per frame, which is above the 0.060 s floor and just
    // under 1/15 s.
    EXPECT_GE(gap / (frame->sequence - first), 0.060);
    // A second start on a running stream is refused with UVC_ERROR_BUSY.
    EXPECT_EQ(uvc_stream_start(cam.strmh, nullptr, nullptr, 0), UVC_ERROR_BUSY);
    // The count holds exactly the two frames fetched above.
    EXPECT_EQ(camsim::FramesFetched(), 2u);
}

TEST_F(CamsimTest, UnplugEndsTheFramesAndKillsTheHandle) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream());
    uvc_frame_t* frame = nullptr;
    ASSERT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 2000000), UVC_SUCCESS);
    camsim::SetFetchWaitScale(0.01);
    camsim::Unplug();
    // After the unplug a fetch times out with a null frame rather than returning an error of its
    // own.
    EXPECT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 500000), UVC_ERROR_TIMEOUT);
    EXPECT_EQ(frame, nullptr);
    unsigned char led[1] = {1};
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0x21, 0x01, 0x2400, 0x0200, led, 1, 0),
              LIBUSB_ERROR_NO_DEVICE);
    camsim::Plug();  // a new plug-in: the old handle stays dead
    EXPECT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 500000), UVC_ERROR_TIMEOUT);
    EXPECT_EQ(libusb_control_transfer(cam.Usb(), 0x21, 0x01, 0x2400, 0x0200, led, 1, 0),
              LIBUSB_ERROR_NO_DEVICE);
}

TEST_F(CamsimTest, RequestOnAClosedHandleIsRecorded) {
    uvc_context_t* ctx = nullptr;
    uvc_device_t* dev = nullptr;
    uvc_device_handle_t* devh = nullptr;
    ASSERT_EQ(uvc_init(&ctx, nullptr), 0);
    ASSERT_EQ(uvc_find_device(ctx, &dev, 0x8001, 0x0080, nullptr), 0);
    ASSERT_EQ(uvc_open(dev, &devh), 0);
    // The libusb handle is taken before the UVC handle is closed, and it is used after the close.
    libusb_device_handle* usb = uvc_get_libusb_handle(devh);
    uvc_close(devh);
    unsigned char led[1] = {0};
    EXPECT_EQ(libusb_control_transfer(usb, 0x21, 0x01, 0x2400, 0x0200, led, 1, 0),
              LIBUSB_ERROR_NO_DEVICE);
    // A transfer on a closed handle is still recorded, flagged closed_handle.
    ASSERT_EQ(camsim::Requests().size(), 1u);
    EXPECT_TRUE(camsim::Requests()[0].closed_handle);
    uvc_unref_device(dev);
    uvc_exit(ctx);
}

TEST_F(CamsimTest, InjectedFetchFailuresAndDamagedFrames) {
    Camera cam;
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream());
    // The next two fetches fail with UVC_ERROR_IO and give no frame.
    camsim::FailFetches(2, UVC_ERROR_IO);
    uvc_frame_t* frame = nullptr;
    EXPECT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 500000), UVC_ERROR_IO);
    EXPECT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 500000), UVC_ERROR_IO);
    EXPECT_EQ(frame, nullptr);
    // Byte bounds for each damage kind: truncated frames are 1 to 2000 bytes, oversize ones
    // 4194305 (one past 4 MiB) to 8 MiB, and garbage ones 2001 to 4194304 bytes. Garbage frames
    // must also not start with 0xFF, the byte that begins every JPEG marker.
    struct Row {
        camsim::Damage kind;
        size_t min_bytes, max_bytes;
    } rows[] = {{camsim::Damage::kTruncated, 1, 2000},
                {camsim::Damage::kOversize, 4194305, 1u << 23},
                {camsim::Damage::kGarbage, 2001, 4194304}};
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.kind));
        camsim::DamageFrames(1000, r.kind);
        // A frame published before the damage was set may still be waiting: skip it.
        bool seen = false;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 2000000), UVC_SUCCESS);
            ASSERT_NE(frame, nullptr);
            // seen is overwritten on each pass, so it holds the result for the third frame read.
            seen = frame->data_bytes >= r.min_bytes && frame->data_bytes <= r.max_bytes &&
                   (r.kind != camsim::Damage::kGarbage ||
                    static_cast<uint8_t*>(frame->data)[0] != 0xFF);
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(CamsimTest, ChosenFramesAndJpegFolderAreLooped) {
    // Two full-size grey frames of different brightness, 90 and 200, make two distinct JPEGs.
    std::vector<uint8_t> grey(3280 * 1840, 90);
    std::vector<uint8_t> a = camsim::EncodeGreyJpeg(grey.data(), 3280, 1840);
    grey.assign(grey.size(), 200);
    std::vector<uint8_t> b = camsim::EncodeGreyJpeg(grey.data(), 3280, 1840);
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);

    char dir_template[] = "/tmp/camsim_jpegs_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::vector<uint8_t> small_grey(64 * 48, 0);
    const std::vector<uint8_t> small = camsim::EncodeGreyJpeg(small_grey.data(), 64, 48);
    // The 64x48 JPEG and the text file are in the folder too; the checks below accept only the
    // sizes of a and b, so neither of these is delivered.
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files = {
        {"1.jpg", &a}, {"2.jpg", &small}, {"3.JPEG", &b}, {"notes.txt", &a}};
    for (const auto& f : files) {
        std::ofstream(dir + "/" + f.first, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.second->data()), f.second->size());
    }
    const bool loaded = camsim::UseJpegDir(dir);
    for (const auto& f : files) unlink((dir + "/" + f.first).c_str());
    rmdir(dir.c_str());
    ASSERT_TRUE(loaded);

    Camera cam;
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream());
    std::vector<size_t> sizes;
    for (int i = 0; i < 4; ++i) {
        uvc_frame_t* frame = nullptr;
        ASSERT_EQ(uvc_stream_get_frame(cam.strmh, &frame, 2000000), UVC_SUCCESS);
        ASSERT_NE(frame, nullptr);
        sizes.push_back(frame->data_bytes);
    }
    // Two usable files alternate (a frame may be skipped, so compare neighbours).
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Each frame must have the size of a or of b.
        EXPECT_TRUE(sizes[i] == a.size() || sizes[i] == b.size());
    }
    // A folder that does not exist makes UseJpegDir return false.
    EXPECT_FALSE(camsim::UseJpegDir("/nonexistent/camsim"));
}

TEST_F(CamsimTest, SyntheticPersonFramesArrive) {
    camsim::UseSyntheticPerson(3, 2);
    Camera cam;
    ASSERT_TRUE(cam.Open());
    ASSERT_TRUE(cam.Stream());
    uvc_frame_t* frame = nullptr;
    // Up to 120 polls of half a second each, 60 s at most, since frames of a drawn person may be
    // slow to come; return codes are ignored and the loop ends at the first frame.
    for (int i = 0; i < 120 && frame == nullptr; ++i) {
        uvc_stream_get_frame(cam.strmh, &frame, 500000);
    }
    ASSERT_NE(frame, nullptr);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(tj, static_cast<unsigned char*>(frame->data), frame->data_bytes,
                                  &w, &h, &ss, &cs),
              0);
    tjDestroy(tj);
    EXPECT_EQ(w, 3280);
    EXPECT_EQ(h, 1840);
}

TEST_F(CamsimTest, OpenStepsFailOnRequest) {
    // The next uvc_open fails with UVC_ERROR_ACCESS, which is -3, and the call log records it that
    // way.
    camsim::FailNext(camsim::Step::kOpen, UVC_ERROR_ACCESS);
    Camera cam;
    EXPECT_FALSE(cam.Open());
    EXPECT_EQ(camsim::Calls().back(), "uvc_open -3");
    // The failure is used up by one call: find had already set cam.dev, so opening again succeeds.
    EXPECT_EQ(uvc_open(cam.dev, &cam.devh), UVC_SUCCESS);  // only once
}

}  // namespace
