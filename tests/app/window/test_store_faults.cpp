// The window over a store that refuses work or holds rows another program wrote: deletion and
// clearing that the database refuses, a record without a name, and names of spaces only.
#include <QMessageBox>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

#include "reg_data_sm.h"
#include "store_faults.h"
#include "store_seam.h"
#include "user_reg_store.h"
#include "user_store.h"
#include "window_fixture.h"

namespace {

class StoreFaultWindow : public AppWindowTest {
  protected:
    // Writes the users into the database, then loads the registry from it as a start does.
    void StartWith(std::initializer_list<const char*> names) {
        UserRegPrepareStore();
        auto record = std::make_unique<T_UsrRecord>();
        for (const char* name : names) {
            *record = T_UsrRecord{};
            strcpy(record->user_name, name);
            strcpy(record->login_name, "tester");
            ASSERT_EQ(IrisDBAdd(DbPath().c_str(), record.get()), 0) << name;
        }
        RUReleaseForTesting();
        ASSERT_EQ(RUCreateMem(), 0);
        ASSERT_FALSE(RULoadFailed());
    }
    QStringList DbNames() {
        auto rows = std::make_unique<T_UsrRecord[]>(8);
        const int count = IrisDBReadByLoginName(DbPath().c_str(), "tester", 8, rows.get());
        QStringList names;
        for (int i = 0; i < count; ++i) names << U(rows[i].user_name);
        return names;
    }
    void ExpectBoxes(size_t from, const std::vector<std::array<const char*, 3>>& expected) {
        const std::vector<SeenModal>& seen = answers()->Seen();
        ASSERT_EQ(seen.size(), from + expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[from + i].kind, expected[i][0]);
            EXPECT_EQ(seen[from + i].title, U(expected[i][1]));
            EXPECT_EQ(seen[from + i].text, U(expected[i][2]));
        }
    }
};

// Each refusal shows a failure box and keeps the users in the list, the registry and the file;
// once the database takes writes again the same deletion goes through.
TEST_F(StoreFaultWindow, DeleteAndClearThatTheDatabaseRefusesChangeNothing) {
    SmallFileSystem fs(dir_ + "/db");
    StartWith({"bob", "carol"});
    Open();
    ASSERT_TRUE(WaitOnline());

    std::unique_ptr<HeldTransaction> other;
    struct Fault {
        const char* name;
        std::function<bool()> apply;
        std::function<void()> remove;
    };
    const Fault faults[] = {
        {"another program's write transaction",
         [&] {
             other = std::make_unique<HeldTransaction>(DbPath(), "immediate");
             return other->held();
         },
         [&] { other.reset(); }},
        {"read-only file system", [&] { return fs.mounted() && fs.SetReadOnly(true); },
         [&] { fs.SetReadOnly(false); }},
        {"full file system", [&] { return fs.mounted() && fs.Fill(); }, [&] { fs.Empty(); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        if (!fault.apply()) {
            printf("not tested: %s: %s\n", fault.name, fs.skip_reason().c_str());
            continue;
        }
        const size_t before = answers()->Seen().size();
        SelectRow(0);
        answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
        Click("pushButton_del");
        answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
        Click("pushButton_clean");
        fault.remove();
        ExpectBoxes(before, {{"question", "提示", "确实要删除吗？"},
                             {"warning", "删除", "删除失败，请重试"},
                             {"question", "提示", "确实要清空吗？"},
                             {"warning", "清空", "清空失败，请重试"}});
        EXPECT_EQ(TableNames(), QStringList({U("bob"), U("carol")}));
        EXPECT_EQ(RUGetUsrCount(), 2);
        EXPECT_EQ(DbNames(), QStringList({U("bob"), U("carol")}));
        EXPECT_EQ(Buttons(), All(true));
    }

    const size_t before = answers()->Seen().size();
    SelectRow(0);
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
    Click("pushButton_del");
    ExpectBoxes(before,
                {{"question", "提示", "确实要删除吗？"}, {"information", "删除", "删除成功"}});
    EXPECT_EQ(TableNames(), QStringList{U("carol")});
    EXPECT_EQ(DbNames(), QStringList{U("carol")});
}

// A row without a name (written by another program) takes no table row and moves no selection:
// the row clicked is the user deleted.
TEST_F(StoreFaultWindow, ARecordWithoutANameDoesNotShiftTheRows) {
    StartWith({"", "alice", "bob"});
    Open();
    ASSERT_TRUE(WaitOnline());
    EXPECT_EQ(TableNames(), QStringList({U("alice"), U("bob")}));

    SelectRow(1);
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Yes));
    Click("pushButton_del");
    ASSERT_FALSE(answers()->Seen().empty());
    EXPECT_EQ(answers()->Seen().back().text, U("删除成功"));
    EXPECT_EQ(TableNames(), QStringList{U("alice")});
    EXPECT_TRUE(RUSearchByName("alice"));
    EXPECT_FALSE(RUSearchByName("bob"));
    EXPECT_EQ(DbNames(), QStringList({U(""), U("alice")}));
}

// A name of spaces only, typed or from a Chinese input method, is refused like an empty one.
TEST_F(StoreFaultWindow, NamesOfSpacesOnlyAreRefused) {
    Open();
    ASSERT_TRUE(WaitOnline());
    const auto enter = [](const QString& text) {
        return [text](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>();
            edit->setText(text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    };
    answers()->Plan(enter(U("   ")));
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Ok));
    answers()->Plan(enter(U("\xE3\x80\x80\xE3\x80\x80")));  // two ideographic spaces
    answers()->Plan(ModalAnswerer::Press(QMessageBox::Ok));
    answers()->Plan(ModalAnswerer::EscapeNames());
    Click("pushButton_enroll");
    ExpectBoxes(0, {{"names", "输入名称", ""},
                    {"warning", "提示", "用户名不能为空"},
                    {"names", "输入名称", "   "},
                    {"warning", "提示", "用户名不能为空"},
                    {"names", "输入名称", "\xE3\x80\x80\xE3\x80\x80"}});
    QTest::qWait(300);
    EXPECT_FALSE(camsim::StreamRunning()) << "nothing was handed over";
    EXPECT_TRUE(TableNames().isEmpty());
}

}  // namespace
