// The window against the stand-in camera: presence, live view, distance, version, VCM and the
// LED at the end.
#include <QPixmap>
#include <algorithm>

#include "uvc_stream_handle.h"
#include "window_fixture.h"

namespace {

size_t CountCall(const std::vector<std::string>& calls, const std::string& call, size_t from) {
    return static_cast<size_t>(
        std::count(calls.begin() + std::min(from, calls.size()), calls.end(), call));
}

}  // namespace

TEST_F(AppWindowTest, AbsentCameraDisablesButtonsUntilPluggedIn) {
    camsim::Unplug();
    Open();
    // Before the first report the form's buttons are enabled.
    EXPECT_EQ(Buttons(), All(true));
    EXPECT_EQ(Text("label_v_online_status"), "");
    ASSERT_TRUE(
        WaitUntil([&] { return Text("label_v_online_status") == QString::fromUtf8("离线"); },
                  kReportLimitMs));
    EXPECT_EQ(Buttons(), All(false));

    camsim::Plug();
    ASSERT_TRUE(WaitOnline());
    EXPECT_EQ(Buttons(), All(true));
    EXPECT_EQ(W<QPushButton>("pushButton_view")->text(), QString::fromUtf8("浏览"));
    EXPECT_FALSE(camsim::StreamRunning());
}

TEST_F(AppWindowTest, LiveViewStreamsShowsDistanceAndStops) {
    const uint8_t block[64] = {1, 2, 3, 4, 5, 6, 'a', 'b', 0, 'c', 0};
    camsim::SetVersionBlock(block, 64);
    camsim::SetDistance(350);
    camsim::UseSyntheticPerson(1, 3);
    Open();
    ASSERT_TRUE(WaitOnline());

    Click("pushButton_view");
    EXPECT_EQ(W<QPushButton>("pushButton_view")->text(), QString::fromUtf8("停止"));
    EXPECT_EQ(Buttons(), std::vector<bool>({false, false, false, false, false, true}));
    ASSERT_TRUE(WaitUntil([&] { return Text("label_v_distance") == "350"; }, kReportLimitMs));
    EXPECT_EQ(Text("label_v_version"), UvcFormatDevVer(block));
    ASSERT_TRUE(WaitUntil(
        [&] { return !W<QLabel>("label_img_background")->pixmap(Qt::ReturnByValue).isNull(); },
        kReportLimitMs));
    EXPECT_EQ(W<QLabel>("label_img_background")->pixmap(Qt::ReturnByValue).size(), QSize(640, 360));

    Click("pushButton_view");
    EXPECT_EQ(W<QPushButton>("pushButton_view")->text(), QString::fromUtf8("浏览"));
    EXPECT_EQ(Buttons(), All(true));
    // The run ends: the LED goes off, the distance is reset, the camera is reported again.
    ASSERT_TRUE(WaitUntil([&] { return Text("label_v_distance") == "-1"; }, kReportLimitMs));
    EXPECT_TRUE(WaitUntil([] { return !camsim::StreamRunning(); }, kReportLimitMs));
    EXPECT_EQ(camsim::LedMode(), 0);
    EXPECT_EQ(Text("label_v_online_status"), QString::fromUtf8("在线"));
}

TEST_F(AppWindowTest, VcmValueReachesTheOpenCamera) {
    Open();
    ASSERT_TRUE(WaitOnline());
    auto* field = W<QLineEdit>("lineEdit_vcm");

    // Closed camera: nothing is sent.
    QTest::keyClicks(field, "1024");
    Click("pushButton_vcm");
    QTest::qWait(200);
    EXPECT_EQ(camsim::Vcm(), -1);

    Click("pushButton_view");
    ASSERT_TRUE(WaitUntil([] { return camsim::LedMode() > 0; }, kReportLimitMs));
    Click("pushButton_vcm");
    EXPECT_TRUE(WaitUntil([] { return camsim::Vcm() == 1024; }, kReportLimitMs));
    field->clear();
    Click("pushButton_vcm");  // an empty field sends 0
    EXPECT_TRUE(WaitUntil([] { return camsim::Vcm() == 0; }, kReportLimitMs));

    // The validator lets a number above the range stand while typing; it is not sent.
    QTest::keyClicks(field, "2000");
    EXPECT_EQ(field->text(), "2000");
    Click("pushButton_vcm");
    QTest::keyClicks(field, "x-1");  // refused keys
    EXPECT_EQ(field->text(), "2000");
    field->setText("512");
    Click("pushButton_vcm");
    EXPECT_TRUE(WaitUntil([] { return camsim::Vcm() == 512; }, kReportLimitMs));
    EXPECT_EQ(CountCall(camsim::Calls(), "vcm 2000", 0), 0u);
    Click("pushButton_view");
}

TEST_F(AppWindowTest, ClosingWhileStreamingSwitchesTheLedOff) {
    Open();
    ASSERT_TRUE(WaitOnline());
    Click("pushButton_view");
    ASSERT_TRUE(WaitUntil([] { return camsim::LedMode() == LED_MODE_IN_RANGE; }, kReportLimitMs));
    const size_t before = camsim::Calls().size();
    window_.reset();
    EXPECT_GE(CountCall(camsim::Calls(), "led 0", before), 1u);
}

TEST_F(AppWindowTest, ClosingWithTheCameraClosedSendsNothing) {
    Open();
    ASSERT_TRUE(WaitOnline());
    const size_t requests = camsim::Requests().size();
    window_.reset();
    EXPECT_EQ(camsim::Requests().size(), requests);
}

// A loose cable during a registration: unplugged after the registration's first frame and
// plugged in again as soon as the window shows the outage. The camera thread gives the dead stream
// up at once, so the window shows 离线 while the registration still runs (instead of 在线 for the
// many seconds of failed fetches), the registration ends in failure, and the first registration
// after the outage streams from the camera again.
TEST_F(AppWindowTest, QuickReplugDuringARegistrationShowsOfflineAndTheNextOneStreams) {
    const QString offline = QString::fromUtf8("离线");
    ASSERT_NO_FATAL_FAILURE(OpenOnlineBeforePersonOne());

    const size_t before = answers()->Seen().size();
    const uint64_t start = camsim::FramesFetched();
    Register(QString::fromUtf8("alice"));
    ASSERT_TRUE(WaitUntil([&] { return camsim::FramesFetched() > start; }, kReportLimitMs));
    camsim::Unplug();
    const uint64_t before_unplug = camsim::FramesFetched() - start;
    ASSERT_TRUE(
        WaitUntil([&] { return Text("label_v_online_status") == offline; }, kReportLimitMs));
    EXPECT_EQ(answers()->Seen().size(), before + 1) << "the outage was shown only after the "
                                                       "registration had ended";
    EXPECT_EQ(Buttons(), All(false));
    EXPECT_TRUE(WaitUntil([] { return !camsim::StreamRunning(); }, kReportLimitMs));
    EXPECT_EQ(Text("label_v_distance"), "-1");
    camsim::Plug();
    ASSERT_TRUE(WaitOnline());

    SeenModal result = WaitModal(before + 1);
    EXPECT_EQ(result.title, QString::fromUtf8("注册"));
    // An eye needs two templates, so a registration that saw a single frame cannot succeed.
    if (before_unplug <= 1) {
        EXPECT_EQ(result.text, QString::fromUtf8("注册失败，请重试"));
        EXPECT_TRUE(TableNames().isEmpty());
    }
    EXPECT_EQ(Buttons(), All(true));

    const uint64_t after_outage = camsim::FramesFetched();
    const bool registered = RegisterAndWait(QString::fromUtf8("bob"), &result);
    EXPECT_GT(camsim::FramesFetched(), after_outage + 15);
    EXPECT_TRUE(registered) << result.text.toStdString();
    EXPECT_TRUE(TableNames().contains(QString::fromUtf8("bob")));
}
