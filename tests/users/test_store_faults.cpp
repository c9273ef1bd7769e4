// The store when its file refuses work: another program's transaction (waited for a while, then
// reported), a read-only or full file system, a start that cannot read the users, and the login
// name where getlogin gives none.
#include <pwd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "login_name.h"
#include "registry_fixture.h"
#include "store_faults.h"
#include "store_seam.h"
#include "user_reg_store.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class StoreFaults : public RegistryTest {
  protected:
    // Reads at most 8 rows of a login and returns the count the store gives.
    int Rows(const char* login = kLogin) {
        std::vector<T_UsrRecord> out(8);
        return IrisDBReadByLoginName(db_path_.c_str(), login, 8, out.data());
    }
    // A new file holding anna and carl of the test's login.
    void TwoUsers() {
        // The file is removed first so that each loop pass starts from exactly these two rows.
        std::remove(db_path_.c_str());
        AddToDatabase("anna", kLogin);
        AddToDatabase("carl", kLogin);
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// One store call that needs the lock another connection can hold.
struct LockedCall {
    const char* name;
    // Reads need an exclusive transaction to keep them out, because SQLite lets readers through an
    // immediate one.
    const char* held;  // the transaction that keeps it out
    std::function<bool(const std::string& path)> succeeds;
    const char* error_line;
};

bool ReadAll(const std::string& path) {
    std::vector<T_UsrRecord> out(8);
    // failed starts as true, so the read counts as a success only if the call clears it and
    // returns exactly the two rows.
    bool failed = true;
    return IrisDBReadByLoginNameChecked(path.c_str(), "tester", 8, out.data(), &failed) == 2 &&
           !failed;
}

const LockedCall kLockedCalls[] = {
    {"read", "exclusive", ReadAll, "IrisDBReadByLoginName - ERR: database is locked\r\n"},
    {"add", "immediate",
     [](const std::string& path) {
         return IrisDBAdd(path.c_str(), MakeRecord("new", "tester").get()) == 0;
     },
     "IrisDBAdd - ERR: database is locked\r\n"},
    {"delete", "immediate",
     [](const std::string& path) { return IrisDBDel(path.c_str(), "anna", "tester") == 0; },
     "IrisDBDel - ERR: database is locked\r\n"},
    {"clear", "immediate",
     [](const std::string& path) { return IrisDBClean(path.c_str(), "tester") == 0; },
     "IrisDBClean - ERR: database is locked\r\n"},
};

TEST_F(StoreFaults, ALockReleasedWithinTheWaitIsWaitedFor) {
    for (const LockedCall& call : kLockedCalls) {
        SCOPED_TRACE(call.name);
        TwoUsers();
        HeldTransaction other(db_path_, call.held);
        ASSERT_TRUE(other.held());
        // The call runs on another thread. It must still be pending after 300 ms and must succeed
        // once the lock is released, which shows it waits on a busy file rather than failing at
        // once.
        auto result = std::async(std::launch::async, call.succeeds, db_path_);
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "the call did not wait for the lock";
        other.Release();
        EXPECT_TRUE(result.get());
    }
}

TEST_F(StoreFaults, ALockHeldPastTheWaitFailsWithSqlitesError) {
    for (const LockedCall& call : kLockedCalls) {
        SCOPED_TRACE(call.name);
        TwoUsers();
        HeldTransaction other(db_path_, call.held);
        ASSERT_TRUE(other.held());
        CaptureStdout();
        // This call runs on the same thread that holds the transaction, so the lock outlasts the
        // call's whole wait. The call must return failure and print SQLite's message.
        const bool ok = call.succeeds(db_path_);
        const std::string out = GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(Contains(out, call.error_line)) << out;
        other.Release();
        EXPECT_EQ(Rows(), 2) << "nothing changed";
    }
}

// Two programs registering at the same time: every insert lands, none fails on the lock.
TEST_F(StoreFaults, ConcurrentRegistrationsAllLand) {
    constexpr int kEach = 25;
    auto register_many = [this](const std::string& prefix) {
        int stored = 0;
        for (int i = 0; i < kEach; ++i) {
            auto rec = MakeRecord(prefix + std::to_string(i), "racer", 1, 2);
            if (IrisDBAdd(db_path_.c_str(), rec.get()) == 0) ++stored;
        }
        return stored;
    };
    auto first = std::async(std::launch::async, register_many, "a");
    auto second = std::async(std::launch::async, register_many, "b");
    EXPECT_EQ(first.get(), kEach);
    EXPECT_EQ(second.get(), kEach);
    // The extra slot would reveal a row beyond the 50 expected.
    std::vector<T_UsrRecord> out(2 * kEach + 1);
    EXPECT_EQ(IrisDBReadByLoginName(db_path_.c_str(), "racer", 2 * kEach + 1, out.data()),
              2 * kEach);
}

TEST_F(StoreFaults, AFailedInsertPrintsSqlitesError) {
    AddToDatabase("dora", "someone-else");
    CaptureStdout();
    // user_name is unique across logins, so dora of another login blocks this insert. The add
    // first tries to create the table and prints SQLite's message when the table is already there,
    // then prints the constraint error.
    EXPECT_EQ(IrisDBAdd(db_path_.c_str(), MakeRecord("dora", kLogin).get()), -1);
    EXPECT_EQ(GetCapturedStdout(),
              "IrisDBCreate - ERR: table iris_feature_table already exists\r\n"
              "IrisDBAdd - ERR: UNIQUE constraint failed: iris_feature_table.user_name\r\n");
}

// A file system that takes no write: every change fails with SQLite's error and the rows stay.
TEST_F(StoreFaults, ReadOnlyOrFullFileSystemRefusesChangesAndKeepsTheRows) {
    struct Fault {
        const char* name;
        const char* error;
    };
    for (const Fault& fault : {Fault{"read-only", "attempt to write a readonly database"},
                               Fault{"full", "database or disk is full"}}) {
        SCOPED_TRACE(fault.name);
        // Each fault gets its own small mounted file system. When it cannot be mounted, GTEST_SKIP
        // skips the rest of the test.
        SmallFileSystem fs(dir_.File(std::string("fs-") + fault.name));
        if (!fs.mounted()) GTEST_SKIP() << fs.skip_reason();
        db_path_ = dir_.File(std::string("fs-") + fault.name + "/user_info.db");
        TwoUsers();
        // The two rows are written before the fault, so only the changes meet it.
        ASSERT_TRUE(std::string(fault.name) == "full" ? fs.Fill() : fs.SetReadOnly(true));

        CaptureStdout();
        const bool added = IrisDBAdd(db_path_.c_str(), MakeRecord("bert", kLogin, 1, 2).get()) == 0;
        const int deleted = IrisDBDel(db_path_.c_str(), "anna", kLogin);
        const int cleared = IrisDBClean(db_path_.c_str(), kLogin);
        const std::string out = GetCapturedStdout();
        EXPECT_FALSE(added);
        EXPECT_NE(deleted, 0);
        EXPECT_NE(cleared, 0);
        for (const char* func : {"IrisDBAdd", "IrisDBDel", "IrisDBClean"}) {
            EXPECT_TRUE(Contains(out, std::string(func) + " - ERR: " + fault.error)) << out;
        }
        EXPECT_EQ(Rows(), 2) << "the rows are all still there";
        // Once emptied and writable again, the file still reads back its two rows.
        fs.Empty();
        fs.SetReadOnly(false);
        EXPECT_EQ(Rows(), 2);
    }
}

// What the start reports of its read of the users: only a database that is there but cannot be
// read counts as a failed load; a first start finds nothing to read.
TEST_F(StoreFaults, StartTellsAFailedLoadFromAnEmptyStore) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int users;
        bool failed;
    };
    // One case moves db_path_, so each pass restores it from here before removing the file.
    const std::string path = db_path_;
    const std::vector<Case> cases = {
        {"no database folder yet",
         [this] {
             db_path_ = dir_.File("missing/user_info.db");
             // The store is redirected again after the path change, so it uses the missing folder.
             Redirect(kLogin);
         },
         0, false},
        {"an empty file without the table", [this] { fclose(fopen(db_path_.c_str(), "w")); }, 0,
         false},
        {"readable rows",
         [this] {
             AddToDatabase("anna", kLogin);
             AddToDatabase("xena", "someone-else");
         },
         1, false},
        {"not a database",
         [this] {
             FILE* f = fopen(db_path_.c_str(), "w");
             // 4096 bytes of text give a file that is there but is not a database. Only this case
             // and the one without a login report a failed load.
             fputs(std::string(4096, 'x').c_str(), f);
             fclose(f);
         },
         0, true},
        {"no login name", [this] { Redirect(nullptr); }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_path_ = path;
        std::remove(db_path_.c_str());
        Redirect(kLogin);
        c.prepare();
        ASSERT_EQ(RUCreateMem(), 0);
        EXPECT_EQ(RUGetUsrCount(), c.users);
        EXPECT_EQ(RULoadFailed(), c.failed);
        RUReleaseForTesting();
    }
}

TEST_F(StoreFaults, StartWaitsForAnotherProgramsTransactionThenReportsIt) {
    TwoUsers();
    {
        HeldTransaction other(db_path_, "exclusive");
        ASSERT_TRUE(other.held());
        // While the exclusive transaction is held, the start must still be waiting after 300 ms.
        // After the release it loads both rows.
        auto start = std::async(std::launch::async, [] { return RUCreateMem(); });
        EXPECT_EQ(start.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        other.Release();
        ASSERT_EQ(start.get(), 0);
        EXPECT_EQ(RUGetUsrCount(), 2);
        EXPECT_FALSE(RULoadFailed());
        RUReleaseForTesting();
    }
    HeldTransaction other(db_path_, "exclusive");
    ASSERT_TRUE(other.held());
    CaptureStdout();
    // With the lock held past its wait, the start still returns 0, but with an empty registry, a
    // failed-load flag and SQLite's message.
    ASSERT_EQ(RUCreateMem(), 0);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(RUGetUsrCount(), 0);
    EXPECT_TRUE(RULoadFailed());
    EXPECT_TRUE(Contains(out, "IrisDBReadByLoginName - ERR: database is locked\r\n")) << out;
}

TEST(LoginName, TheFirstNameThatFitsIsChosen) {
    const std::string too_long(USER_NAME_SIZE, 'l');
    const std::string longest(USER_NAME_SIZE - 1, 'm');
    struct Case {
        const char* login;
        const char* account;
        int rtn;
        std::string chosen;
    };
    // The login is used when it is non-empty and shorter than USER_NAME_SIZE; otherwise the
    // account is tried. The longest name that fits still leaves room for the terminator. When
    // neither fits, the call returns -1 and leaves the buffer empty instead of "old".
    const Case cases[] = {
        {"desk", "svc", 0, "desk"},
        {nullptr, "svc", 0, "svc"},
        {"", "svc", 0, "svc"},
        {too_long.c_str(), "svc", 0, "svc"},
        {longest.c_str(), "svc", 0, longest},
        {nullptr, nullptr, -1, ""},
        {"", too_long.c_str(), -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.login ? c.login : "(null)") + " / " +
                     (c.account ? c.account : "(null)"));
        char name[USER_NAME_SIZE] = "old";
        EXPECT_EQ(LoginNameChoose(c.login, c.account, name), c.rtn);
        EXPECT_EQ(name, c.chosen);
    }
}

// The program's own answer: getlogin's name, and where getlogin gives none (no terminal or utmp
// entry, as for a program started from a launcher or in a container) the effective user's.
TEST(LoginName, WithoutALoginTheEffectiveUsersAccountNameIsUsed) {
    UnredirectStore();
    char name[USER_NAME_SIZE];
    ASSERT_EQ(UserStoreLoginName(name), 0);
    char login[USER_NAME_SIZE];
    // The expected name comes from getlogin_r itself. When that gives no name, the expected name
    // comes from the passwd entry of the effective user.
    const int error = getlogin_r(login, sizeof(login));
    if (error == 0 && login[0] != '\0') {
        printf("getlogin gives %s here\n", login);
        EXPECT_STREQ(name, login);
    } else {
        printf("getlogin gives none here: %s\n", strerror(error));
        const passwd* account = getpwuid(geteuid());
        ASSERT_NE(account, nullptr);
        EXPECT_STREQ(name, account->pw_name);
    }
}

// Registration, the next start's load and the deletion all use the account name.
TEST_F(StoreFaults, UsersRegisteredUnderTheAccountNameAreLoadedAndDeleted) {
    // No login and the account "svc" are set, so the record's login_name is filled with "svc". The
    // next start loads anna, and deleting her under the store's login name leaves no svc rows.
    RedirectStore(key_.c_str(), dir_.path().c_str(), db_path_.c_str(), nullptr, "svc");
    ASSERT_EQ(RUCreateMem(), 0);
    EXPECT_FALSE(RULoadFailed());
    auto rec = MakeRecord("", "", 3, 4);
    ASSERT_TRUE(UserRegSaveRecord(rec.get(), "anna"));
    EXPECT_STREQ(rec->login_name, "svc");
    RUReleaseForTesting();

    ASSERT_EQ(RUCreateMem(), 0);
    EXPECT_EQ(NameAt(0), "anna");
    char login[USER_NAME_SIZE];
    ASSERT_EQ(UserStoreLoginName(login), 0);
    EXPECT_EQ(IrisDBDel(db_path_.c_str(), "anna", login), 0);
    EXPECT_EQ(Rows("svc"), 0);
}

TEST_F(StoreFaults, WithoutAnyNameRegistrationSaysWhy) {
    ASSERT_EQ(RUCreateMem(), 0);
    Redirect(nullptr);
    auto rec = MakeRecord("", "", 3, 4);
    CaptureStdout();
    EXPECT_FALSE(UserRegSaveRecord(rec.get(), "anna"));
    // With neither name available, the save fails and prints the reason with the effective uid.
    // The registry stays empty.
    EXPECT_EQ(GetCapturedStdout(),
              "UserRegSaveRecord - no login name: getlogin gives none and user " +
                  std::to_string(geteuid()) + " has no account name\r\n");
    EXPECT_EQ(RUGetUsrCount(), 0);
}

TEST_F(StoreFaults, BlankNamesAreRefusedAtRegistration) {
    ASSERT_EQ(RUCreateMem(), 0);
    // The ideographic space is a multibyte blank, and it must be refused too. Nothing reaches the
    // registry or the database.
    const char* blank[] = {"", " ", "   ", "\t", " \n ", "\xE3\x80\x80" /* ideographic space */};
    for (const char* name : blank) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        EXPECT_TRUE(UserRegNameIsBlank(name));
        auto rec = MakeRecord("", "", 3, 4);
        EXPECT_FALSE(UserRegSaveRecord(rec.get(), name));
    }
    EXPECT_TRUE(UserRegNameIsBlank(nullptr));
    EXPECT_EQ(RUGetUsrCount(), 0);
    EXPECT_EQ(Rows(), 0);

    // A name with spaces around it is a name, kept as typed.
    auto rec = MakeRecord("", "", 3, 4);
    EXPECT_FALSE(UserRegNameIsBlank(" bo b "));
    // The surrounding spaces are stored untrimmed.
    ASSERT_TRUE(UserRegSaveRecord(rec.get(), " bo b "));
    EXPECT_EQ(NameAt(0), " bo b ");
}

}  // namespace
