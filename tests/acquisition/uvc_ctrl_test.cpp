// The vendor requests' bytes on the wire, against the stand-in camera.
#include "uvc_ctrl.h"

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include "camsim_control.h"

namespace {

class UvcCtrl : public ::testing::Test {
  protected:
    void SetUp() override {
        camsim::Reset();
        ASSERT_EQ(uvc_init(&m_ctx, nullptr), 0);
        ASSERT_EQ(uvc_find_device(m_ctx, &m_dev, 0x8001, 0x0080, nullptr), 0);
        ASSERT_EQ(uvc_open(m_dev, &m_devh), 0);
        // Clears the log after opening, so requests sent while the device opens never show up as a
        // test's Last().
        camsim::ClearRequests();
    }
    // Releases in the reverse order of SetUp: handle, then device reference, then context.
    void TearDown() override {
        uvc_close(m_devh);
        uvc_unref_device(m_dev);
        uvc_exit(m_ctx);
        camsim::Reset();
    }
    // Copies the newest logged request; a test must have sent at least one request before calling
    // this.
    static camsim::ControlRequest Last() { return camsim::Requests().back(); }

    uvc_context_t* m_ctx = nullptr;
    uvc_device_t* m_dev = nullptr;
    uvc_device_handle_t* m_devh = nullptr;
};

TEST_F(UvcCtrl, SettersSendTheLowBytesLeastSignificantFirst) {
    struct Row {
        bool vcm;
        int value;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {true, 1024, {0x00, 0x04}}, {true, 0, {0x00, 0x00}}, {true, 0x11170, {0x70, 0x11}},
        {false, 4, {0x04}},         {false, 0x104, {0x04}},  {false, 0, {0x00}},
    };
    // Worked case: VCM 0x11170 sends its low two bytes, least significant first, as 0x70 0x11, so
    // the 0x1 above them is dropped; the LED sends a single byte, so 0x104 goes out as 0x04.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.vcm ? "vcm " : "led ") << r.value);
        EXPECT_EQ(r.vcm ? UvcCtrlSetVcm(m_devh, r.value) : UvcCtrlSetTriLed(m_devh, r.value), 0);
        const camsim::ControlRequest q = Last();
        EXPECT_EQ(q.request_type, 0x21);
        EXPECT_EQ(q.request, 0x01);
        EXPECT_EQ(q.value, r.vcm ? 0x0600 : 0x2400);
        EXPECT_EQ(q.index, 0x0200);
        // The length always equals the number of payload bytes: two for VCM, one for the LED.
        EXPECT_EQ(q.length, r.bytes.size());
        EXPECT_EQ(q.timeout, 0u);
        EXPECT_EQ(q.data, r.bytes);
    }
}

TEST_F(UvcCtrl, DistanceReadAndItsShortOrFailedForms) {
    // 0x012D is 301, which is why the read below expects d == 301.
    camsim::SetDistance(0x012D);  // arrives as 0x2D 0x01
    uint16_t d = 7;
    EXPECT_EQ(UvcCtrlGetDistance(m_devh, &d), 0);
    EXPECT_EQ(d, 301);
    EXPECT_EQ(Last().request_type, 0xA1);
    EXPECT_EQ(Last().request, 0x81);
    EXPECT_EQ(Last().value, 0x2600);
    EXPECT_EQ(Last().length, 2);
    EXPECT_EQ(Last().data, (std::vector<uint8_t>{0x2D, 0x01}));
    struct Row {
        int injected, want;
    } rows[] = {{1, 1},
                {0, LIBUSB_ERROR_IO /* no bytes must not read as success */},
                {LIBUSB_ERROR_PIPE, LIBUSB_ERROR_PIPE}};
    // Each row makes only the next distance read fail with the injected result; d must keep its 7
    // in every row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.injected);
        camsim::FailDistanceReads(1, r.injected);
        d = 7;
        EXPECT_EQ(UvcCtrlGetDistance(m_devh, &d), r.want);
        EXPECT_EQ(d, 7);
    }
    // Once unplugged, the read fails with no-device and still leaves d unchanged.
    camsim::Unplug();
    EXPECT_EQ(UvcCtrlGetDistance(m_devh, &d), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(d, 7);
}

TEST_F(UvcCtrl, VersionReadReturnsLibusbsCount) {
    uint8_t block[64];
    // Each byte is distinct, so a byte copied to the wrong place makes the comparison fail.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(0x40 + i);
    camsim::SetVersionBlock(block, 64);
    uint8_t got[64] = {};
    EXPECT_EQ(UvcCtrlGetVersion(m_devh, got), 64);
    EXPECT_EQ(Last().value, 0x2200);
    EXPECT_EQ(Last().length, 64);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 64), std::vector<uint8_t>(block, block + 64));
    // With only 20 bytes delivered, the count is 20 and bytes from index 20 on keep their zero.
    camsim::SetVersionBlock(block, 20);
    uint8_t partial[64] = {};
    EXPECT_EQ(UvcCtrlGetVersion(m_devh, partial), 20);
    EXPECT_EQ(partial[19], block[19]);
    EXPECT_EQ(partial[20], 0);
}

}  // namespace
