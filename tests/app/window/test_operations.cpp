// The user operations through the window's buttons: registration with its name dialog,
// verification, search, deletion and clearing, and their result boxes and button states.
#include <QMetaObject>
#include <algorithm>
#include <memory>

#include "reg_data_sm.h"
#include "user_management_handle.h"
#include "user_reg_store.h"
#include "user_store.h"
#include "window_fixture.h"

namespace {

// Stores a user with empty templates in the database and the registry, as a registration does.
void StoreUser(const char* name) {
    UserRegPrepareStore();  // the database folder, before the worker makes it
    auto record = std::make_unique<T_UsrRecord>();
    *record = T_UsrRecord{};
    ASSERT_TRUE(UserRegSaveRecord(record.get(), name)) << name;
}

int DbCount(const std::string& path) {
    auto rows = std::make_unique<T_UsrRecord[]>(8);
    return IrisDBReadByLoginName(path.c_str(), "tester", 8, rows.get());
}

}  // namespace

// Register, verify, search; then another person in front of the camera.
TEST_F(AppWindowTest, RegisterVerifyAndSearchThePersonInFront) {
    ASSERT_NO_FATAL_FAILURE(OpenOnlineBeforePersonOne());

    const size_t before = answers()->Seen().size();
    Register(U("alice"));
    // Handed over: every button off, the camera streams.
    EXPECT_EQ(Buttons(), All(false));
    SeenModal result = WaitModal(before + 1);
    EXPECT_EQ(answers()->Seen()[before].kind, "names");
    EXPECT_EQ(answers()->Seen()[before].title, U("输入名称"));
    EXPECT_EQ(result.title, U("注册"));
    EXPECT_EQ(Buttons(), All(true));
    ASSERT_EQ(result.text, U("注册成功"));
    EXPECT_EQ(result.kind, "information");
    EXPECT_EQ(TableNames(), QStringList{U("alice")});
    EXPECT_EQ(DbCount(DbPath()), 1);

    SelectRow(0);
    result = RunOp("pushButton_verify");
    EXPECT_EQ(result.kind, "information");
    EXPECT_EQ(result.title, U("比对"));
    EXPECT_EQ(result.text, U("比对成功，用户：alice"));

    result = RunOp("pushButton_search");
    EXPECT_EQ(result.title, U("查询"));
    EXPECT_EQ(result.text, U("查询成功，用户：alice"));

    camsim::UseSyntheticPerson(2, 12);
    // Frames of the first person may still wait in the raw-frame queue or in the image thread's
    // hands; an operation does not discard those. Stream the other person for a while first.
    // The search's streaming run ends with an online report, which resets the view button; let
    // it arrive before the view is switched on, and again after it is switched off.
    auto run_ended = [&] {
        return WaitUntil([] { return !camsim::StreamRunning(); }, kReportLimitMs) &&
               (QTest::qWait(500), true) && Buttons() == All(true);
    };
    ASSERT_TRUE(run_ended());
    Click("pushButton_view");
    const uint64_t fetched = camsim::FramesFetched();
    EXPECT_TRUE(WaitUntil([&] { return camsim::FramesFetched() >= fetched + 15; }, kReportLimitMs));
    Click("pushButton_view");
    ASSERT_TRUE(run_ended());
    result = RunOp("pushButton_verify");
    EXPECT_EQ(result.kind, "warning");
    EXPECT_EQ(result.text, U("比对失败，请核对用户"));
    result = RunOp("pushButton_search");
    EXPECT_EQ(result.kind, "warning");
    EXPECT_EQ(result.text, U("未找到对应用户，请重试"));
    EXPECT_EQ(Buttons(), All(true));
}

// The name dialog refuses an empty and a known name and stays open; Escape leaves it.
TEST_F(AppWindowTest, NameDialogRefusesEmptyAndKnownNames) {
    StoreUser("bob");
    Open();
    ASSERT_TRUE(WaitOnline());
    EXPECT_EQ(TableNames(), QStringList{U("bob")});

    answers()->Plan(ModalAnswerer::TypeName(""));
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Ok));
    answers()->Plan(ModalAnswerer::TypeName(U("bob")));
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Ok));
    QString typed;
    answers()->Plan([&typed](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        edit->clear();
        QTest::keyClicks(edit, "abcdefghijklmnopqrst");  // 20 characters
        typed = edit->text();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    Click("pushButton_enroll");
    answers()->Plan(ModalAnswerer::EscapeNames());
    Click("pushButton_enroll");

    const std::vector<SeenModal>& seen = answers()->Seen();
    ASSERT_EQ(seen.size(), 6u);
    const char* expected[][3] = {
        {"names", "输入名称", ""},
        {"warning", "提示", "用户名不能为空"},
        {"names", "输入名称", ""},
        {"warning", "提示", "用户名已存在，请重新输入"},
        {"names", "输入名称", "bob"},
        {"names", "输入名称", "abcdefghijklmnop"},  // opened again: the previous text, cut to 16
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, expected[i][0]);
        EXPECT_EQ(seen[i].title, U(expected[i][1]));
        EXPECT_EQ(seen[i].text, U(expected[i][2]));
    }
    EXPECT_EQ(typed, "abcdefghijklmnop");
    // Nothing was handed over.
    QTest::qWait(300);
    EXPECT_FALSE(camsim::StreamRunning());
    EXPECT_EQ(Buttons(), All(true));
    EXPECT_EQ(TableNames(), QStringList{U("bob")});
}

// Verify and delete need a selected user; a row below the last user selects none.
TEST_F(AppWindowTest, VerifyAndDeleteNeedASelection) {
    StoreUser("bob");
    Open();
    ASSERT_TRUE(WaitOnline());
    const char* expected[][2] = {{"比对", "请正确选择用户"}, {"删除", "请正确选择用户"}};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "nothing selected" : "empty row selected");
        if (pass == 1) {
            SelectRow(0);
            SelectRow(3);
        }
        const size_t before = answers()->Seen().size();
        Click("pushButton_verify");
        Click("pushButton_del");
        ASSERT_EQ(answers()->Seen().size(), before + 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(answers()->Seen()[before + i].kind, "information");
            EXPECT_EQ(answers()->Seen()[before + i].title, U(expected[i][0]));
            EXPECT_EQ(answers()->Seen()[before + i].text, U(expected[i][1]));
        }
        EXPECT_EQ(Buttons(), All(true));
        EXPECT_FALSE(camsim::StreamRunning());
    }
    EXPECT_EQ(TableNames(), QStringList{U("bob")});
}

// Deleting and clearing ask first: No changes nothing, Yes changes registry, database and table.
TEST_F(AppWindowTest, DeleteAndClearAskFirst) {
    StoreUser("bob");
    StoreUser("carol");
    StoreUser("dave");
    Open();
    ASSERT_TRUE(WaitOnline());
    EXPECT_EQ(TableNames(), QStringList({U("bob"), U("carol"), U("dave")}));

    SelectRow(1);
    answers()->Plan([this](QWidget* modal) {
        EXPECT_EQ(Buttons(), All(false));  // during the question
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
    });
    Click("pushButton_del");
    EXPECT_EQ(TableNames(), QStringList({U("bob"), U("carol"), U("dave")}));
    EXPECT_EQ(Buttons(), All(true));

    answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
    Click("pushButton_del");
    EXPECT_EQ(TableNames(), QStringList({U("bob"), U("dave")}));
    EXPECT_EQ(DbCount(DbPath()), 2);
    EXPECT_FALSE(RUSearchByName("carol"));
    // The selection keeps the deleted name: deleting it again asks again and reports success.
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
    Click("pushButton_del");
    EXPECT_EQ(TableNames(), QStringList({U("bob"), U("dave")}));

    Click("pushButton_clean");  // answered No by default
    EXPECT_EQ(TableNames(), QStringList({U("bob"), U("dave")}));
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
    Click("pushButton_clean");
    EXPECT_TRUE(TableNames().isEmpty());
    EXPECT_EQ(DbCount(DbPath()), 0);
    EXPECT_EQ(RUGetUsrCount(), 0);
    EXPECT_EQ(Buttons(), All(true));

    const char* expected[][3] = {
        {"question", "提示", "确实要删除吗？"}, {"question", "提示", "确实要删除吗？"},
        {"information", "删除", "删除成功"},    {"question", "提示", "确实要删除吗？"},
        {"information", "删除", "删除成功"},    {"question", "提示", "确实要清空吗？"},
        {"question", "提示", "确实要清空吗？"}, {"information", "清空", "清空成功"},
    };
    const std::vector<SeenModal>& seen = answers()->Seen();
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, expected[i][0]);
        EXPECT_EQ(seen[i].title, U(expected[i][1]));
        EXPECT_EQ(seen[i].text, U(expected[i][2]));
    }
}

// A search over an empty registry fails after the operation's time; a deleted user no longer
// verifies.
TEST_F(AppWindowTest, SearchWithoutUsersAndVerifyOfADeletedUserFail) {
    StoreUser("bob");
    camsim::UseSyntheticPerson(1, 6);
    Open();
    ASSERT_TRUE(WaitOnline());
    SelectRow(0);
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
    Click("pushButton_del");
    EXPECT_TRUE(TableNames().isEmpty());

    SeenModal result = RunOp("pushButton_verify");
    EXPECT_EQ(Buttons(), All(true));
    EXPECT_EQ(result.kind, "warning");
    EXPECT_EQ(result.title, U("比对"));
    EXPECT_EQ(result.text, U("比对失败，请核对用户"));
    result = RunOp("pushButton_search");
    EXPECT_EQ(result.kind, "warning");
    EXPECT_EQ(result.title, U("查询"));
    EXPECT_EQ(result.text, U("未找到对应用户，请重试"));
    EXPECT_TRUE(WaitUntil([] { return !camsim::StreamRunning(); }, kReportLimitMs));
}

// A result of an unknown operation only enables the buttons and stops the streaming.
TEST_F(AppWindowTest, UnknownOperationResultShowsNoBox) {
    Open();
    ASSERT_TRUE(WaitOnline());
    Click("pushButton_view");
    ASSERT_TRUE(WaitUntil([] { return camsim::StreamRunning(); }, kReportLimitMs));
    QMetaObject::invokeMethod(window_.get(), "SlotOpRtn", Q_ARG(int, 7), Q_ARG(bool, true),
                              Q_ARG(QString, U("x")));
    EXPECT_EQ(Buttons(), All(true));
    EXPECT_TRUE(WaitUntil([] { return !camsim::StreamRunning(); }, kReportLimitMs));
    QTest::qWait(200);
    EXPECT_TRUE(answers()->Seen().empty());
}

// An offline report while a box is open disables the buttons; closing a result box or ending a
// deletion enables them again.
TEST_F(AppWindowTest, OfflineWhileABoxIsOpenThenButtonsComeBack) {
    StoreUser("bob");
    Open();
    ASSERT_TRUE(WaitOnline());
    SelectRow(0);
    const auto unplug_then = [this](QMessageBox::StandardButton button) {
        return [this, button](QWidget* modal) {
            // The camera goes away; a streaming request makes the camera thread find it gone.
            camsim::Unplug();
            emit window_->NotifyUvcStreaming(true);
            EXPECT_TRUE(WaitUntil([&] { return Text("label_v_online_status") == U("离线"); },
                                  kReportLimitMs));
            EXPECT_EQ(Buttons(), All(false));
            // Back at once: while the camera is away its thread reports after every scan.
            camsim::Plug();
            qobject_cast<QMessageBox*>(modal)->button(button)->click();
        };
    };
    for (const char* box : {"result", "delete question"}) {
        SCOPED_TRACE(box);
        ASSERT_TRUE(WaitOnline());
        if (std::string(box) == "result") {
            answers()->Plan(unplug_then(QMessageBox::Ok));
            QMetaObject::invokeMethod(window_.get(), "SlotOpRtn", Q_ARG(int, USER_OP_SEARCH),
                                      Q_ARG(bool, false), Q_ARG(QString, QString()));
        } else {
            answers()->Plan(unplug_then(QMessageBox::No));
            Click("pushButton_del");
        }
        EXPECT_EQ(Buttons(), All(true));
        EXPECT_EQ(Text("label_v_online_status"), U("离线"));
    }
    ASSERT_TRUE(WaitOnline());
}

// Closing the window while an operation runs: the exit step comes at once (the camera streams for
// the operation, so its LED goes off); the result, when it comes, reaches no window.
TEST_F(AppWindowTest, ClosingDuringAnOperation) {
    camsim::UseSyntheticPerson(1, 4);
    Open();
    ASSERT_TRUE(WaitOnline());
    Click("pushButton_search");
    ASSERT_TRUE(WaitUntil([] { return camsim::LedMode() > 0; }, kReportLimitMs));
    const size_t calls = camsim::Calls().size();
    window_.reset();
    const std::vector<std::string> after = camsim::Calls();
    EXPECT_NE(std::find(after.begin() + static_cast<long>(calls), after.end(), "led 0"),
              after.end());
    // The search ends after its six seconds; nothing may then touch the window that is gone.
    registry_in_use_ = true;  // in a slow build the search may outlast the wait
    QTest::qWait(8000);
    EXPECT_TRUE(answers()->Seen().empty());
}
