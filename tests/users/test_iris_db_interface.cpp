// Template database: statements, bound names, diagnostics, skipped rows, logins kept apart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <vector>

#include "iris_db_interface.h"
#include "temp_dir.h"
#include "test_records.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The statement the table is expected to be created with; it is compared with what SQLite stored
// and is also used to make the table directly.
const char kSchema[] =
    "create table iris_feature_table(user_name varchar(128) primary key not NULL, login_name "
    "varchar(128) not NULL, feature_left blob, feature_right blob);";

class IrisDb : public testing::Test {
  protected:
    TempDir dir_;
    // Each test starts with a fresh temporary directory, so the database file does not exist until
    // something opens it.
    std::string path_ = dir_.File("user_info.db");

    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }

    std::vector<T_UsrRecord> Read(const char* login, int max = 10) {
        std::vector<T_UsrRecord> out(static_cast<size_t>(max));
        int n = IrisDBReadByLoginName(path_.c_str(), login, max, out.data());
        // A negative return is treated as zero rows; otherwise only the returned count of records
        // is kept.
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }

    void Add(const std::string& name, const std::string& login, uint8_t id = 1) {
        auto rec = MakeRecord(name, login, id, static_cast<uint8_t>(id + 100));
        ASSERT_EQ(IrisDBAdd(path_.c_str(), rec.get()), 0) << name;
    }
};

TEST_F(IrisDb, FirstAddCreatesTableSilentlyLaterAddsReportIt) {
    auto rec = MakeRecord("alice", "me", 3, 4);
    CaptureStdout();
    // The first Add creates the table without printing; the second Add's create attempt fails and
    // prints, yet that Add still returns 0.
    EXPECT_EQ(IrisDBAdd(path_.c_str(), rec.get()), 0);
    EXPECT_EQ(GetCapturedStdout(), "");

    auto bob = MakeRecord("bob", "me", 5, 6);
    CaptureStdout();
    EXPECT_EQ(IrisDBAdd(path_.c_str(), bob.get()), 0);
    EXPECT_EQ(GetCapturedStdout(),
              "IrisDBCreate - ERR: table iris_feature_table already exists\r\n");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "select sql from sqlite_master where name = ?1", -1, &stmt, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(stmt, 1, "iris_feature_table", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // SQLite keeps the statement as given, with its first two words in capitals.
    EXPECT_EQ("create table" + sql.substr(12) + ";", kSchema);
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    CaptureStdout();
    auto rows = Read("me");
    // Reading to the end of the rows prints the SQLITE_DONE line; rows come back in insertion
    // order and byte-identical to what was added.
    EXPECT_EQ(GetCapturedStdout(), "IrisDBReadByLoginName - sqlite3_step SQLITE_DONE\r\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].user_name, "alice");
    EXPECT_STREQ(rows[0].login_name, "me");
    EXPECT_EQ(memcmp(&rows[0], rec.get(), sizeof(T_UsrRecord)), 0) << "whole slots round-trip";
    EXPECT_EQ(memcmp(&rows[1], bob.get(), sizeof(T_UsrRecord)), 0);
}

TEST_F(IrisDb, NamesWithQuotesAreStoredFoundAndDeleted) {
    const std::vector<std::string> names = {
        "O'Brien", "a\"b", "x'); drop table iris_feature_table;--", "%s%n", "张三"};
    for (const auto& name : names) Add(name, "me");
    Add("other", "o'login");
    auto rows = Read("me");
    ASSERT_EQ(rows.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i].user_name, names[i]);
    ASSERT_EQ(Read("o'login").size(), 1u);

    EXPECT_EQ(IrisDBDel(path_.c_str(), "O'Brien", "me"), 0);
    EXPECT_EQ(IrisDBDel(path_.c_str(), names[2].c_str(), "me"), 0);
    rows = Read("me");
    ASSERT_EQ(rows.size(), names.size() - 2);
    // After both deletes the remaining names keep their order, so a"b moves to the front.
    EXPECT_STREQ(rows[0].user_name, "a\"b");
    EXPECT_EQ(IrisDBClean(path_.c_str(), "o'login"), 0);
    EXPECT_EQ(Read("o'login").size(), 0u);
    EXPECT_EQ(Read("me").size(), names.size() - 2);
}

TEST_F(IrisDb, OtherLoginsAreNeverReadDeletedOrCleared) {
    Add("a1", "anna");
    Add("b1", "bert");
    Add("a2", "anna");
    Add("b2", "bert");
    auto rows = Read("anna");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].user_name, "a1");
    EXPECT_STREQ(rows[1].user_name, "a2");
    EXPECT_EQ(Read("ann").size(), 0u) << "exact equality, not a prefix";

    // Delete matches name and login together, and a pair that matches no row is not an error.
    EXPECT_EQ(IrisDBDel(path_.c_str(), "b1", "anna"), 0) << "no row matched, still 0";
    EXPECT_EQ(IrisDBDel(path_.c_str(), "nobody", "anna"), 0);
    EXPECT_EQ(Read("bert").size(), 2u);
    // Clean removes every row of one login and leaves the other login's rows.
    EXPECT_EQ(IrisDBClean(path_.c_str(), "anna"), 0);
    EXPECT_EQ(Read("anna").size(), 0u);
    EXPECT_EQ(Read("bert").size(), 2u);
}

TEST_F(IrisDb, PrimaryKeyRefusesANameHeldByAnyLogin) {
    Add("dora", "anna", 7);
    for (const char* login : {"anna", "bert"}) {
        SCOPED_TRACE(login);
        auto again = MakeRecord("dora", login, 9, 9);
        // user_name alone is the primary key, so the name is refused whatever the login.
        EXPECT_EQ(IrisDBAdd(path_.c_str(), again.get()), -1);
    }
    auto rows = Read("anna");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].feature_left[20], 7) << "the stored row is unchanged";
    EXPECT_EQ(Read("bert").size(), 0u);
}

TEST_F(IrisDb, ReadStopsAtMaxWithoutTheDoneLine) {
    for (int i = 0; i < 5; ++i) Add("u" + std::to_string(i), "me");
    CaptureStdout();
    // Stopping at max leaves the statement before its end, so no SQLITE_DONE line is printed; the
    // first three rows in insertion order are kept.
    auto rows = Read("me", 3);
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[2].user_name, "u2");
}

TEST_F(IrisDb, ReadSkipsMalformedRows) {
    // A table written by another program, without the NOT NULL constraints.
    Exec(
        "create table iris_feature_table(user_name varchar(128), login_name varchar(128), "
        "feature_left blob, feature_right blob);");
    // Only rows with a name and two 16384-byte blobs are kept: the NULL name, the 3690-byte left
    // blob and the NULL right blob are each skipped with a line of their own.
    Exec(
        "insert into iris_feature_table values ('good1', 'me', zeroblob(16384), "
        "zeroblob(16384));"
        "insert into iris_feature_table values (NULL, 'me', zeroblob(16384), zeroblob(16384));"
        "insert into iris_feature_table values ('short', 'me', zeroblob(3690), "
        "zeroblob(16384));"
        "insert into iris_feature_table values ('noright', 'me', zeroblob(16384), NULL);"
        "insert into iris_feature_table values ('good2', 'me', zeroblob(16384), "
        "zeroblob(16384));");
    CaptureStdout();
    auto rows = Read("me");
    std::string out = GetCapturedStdout();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].user_name, "good1");
    EXPECT_STREQ(rows[1].user_name, "good2");
    // glibc prints a null pointer through %p as (nil), and the short blob's address varies, so a
    // pattern is matched.
    std::regex expected(
        "IrisDBReadByLoginName - sqlite3_column_text ERR\r\n"
        "IrisDBReadByLoginName - blob read ERR, len = 3690, ptr = 0x[0-9a-f]+\r\n"
        "IrisDBReadByLoginName - blob read ERR, len = 0, ptr = \\(nil\\)\r\n"
        "IrisDBReadByLoginName - sqlite3_step SQLITE_DONE\r\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(IrisDb, LongNameIsCutTo127Bytes) {
    std::string long_name(200, 'n');
    Exec(kSchema);
    // The name is spliced into the SQL here, which works because it holds only n's.
    Exec("insert into iris_feature_table values ('" + long_name +
         "', 'me', zeroblob(16384), zeroblob(16384));");
    auto rows = Read("me");
    ASSERT_EQ(rows.size(), 1u);
    // A 200-byte name keeps only its first 127 bytes.
    EXPECT_EQ(std::string(rows[0].user_name), std::string(127, 'n'));
}

TEST_F(IrisDb, FileMadeWithTheCommandLineToolIsRead) {
    // The test needs the sqlite3 shell on PATH and is skipped without it.
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 tool";
    std::string script = dir_.File("make.sql");
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%s\n", kSchema);
    fprintf(f,
            "insert into iris_feature_table values ('cli', 'me', randomblob(16384), "
            "zeroblob(16384));\n");
    fclose(f);
    std::string cmd = "sqlite3 '" + path_ + "' < '" + script + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto rows = Read("me");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].user_name, "cli");
    EXPECT_STREQ(rows[0].login_name, "me");
    // Adding to the file the tool made still works and gives two rows.
    Add("second", "me");
    EXPECT_EQ(Read("me").size(), 2u);
}

TEST_F(IrisDb, MissingDirectoryOrTable) {
    std::string missing = dir_.File("no-such-dir/user_info.db");
    T_UsrRecord out[1];
    auto rec = MakeRecord("x", "me");
    CaptureStdout();
    bool failed = true;
    // A missing directory makes every open fail: the checked read still returns 0 rows and clears
    // failed, while Add, Del and Clean return -1, with Add printing a create line and then its
    // own.
    EXPECT_EQ(IrisDBReadByLoginNameChecked(missing.c_str(), "me", 1, out, &failed), 0);
    EXPECT_FALSE(failed) << "nothing to read yet is no failure";
    EXPECT_EQ(IrisDBAdd(missing.c_str(), rec.get()), -1);
    EXPECT_EQ(IrisDBDel(missing.c_str(), "x", "me"), -1);
    EXPECT_EQ(IrisDBClean(missing.c_str(), "me"), -1);
    EXPECT_EQ(GetCapturedStdout(),
              "IrisDBReadByLoginName - Open ERR: unable to open database file\r\n"
              "IrisDBCreate - Open ERR: unable to open database file\r\n"
              "IrisDBAdd - Open ERR: unable to open database file\r\n"
              "IrisDBDel - Open ERR: unable to open database file\r\n"
              "IrisDBClean - Open ERR: unable to open database file\r\n");

    // The directory exists but the file does not: an empty database without the table.
    CaptureStdout();
    failed = true;
    // Here the open succeeds on a file that did not exist, and step fails on the missing table,
    // yet the read reports no failure; Del passes on SQLite's SQLITE_ERROR instead of -1.
    EXPECT_EQ(IrisDBReadByLoginNameChecked(path_.c_str(), "me", 1, out, &failed), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(IrisDBDel(path_.c_str(), "x", "me"), SQLITE_ERROR);
    EXPECT_EQ(GetCapturedStdout(),
              "IrisDBReadByLoginName - sqlite3_step ERR\r\n"
              "IrisDBReadByLoginName - ERR: no such table: iris_feature_table\r\n"
              "IrisDBDel - ERR: no such table: iris_feature_table\r\n");
}

TEST_F(IrisDb, ForeignTableRefusesTheInsert) {
    Exec("create table iris_feature_table(a integer);");
    auto rec = MakeRecord("x", "me");
    CaptureStdout();
    // For a same-named table of another shape, create reports that it exists, the insert fails to
    // prepare with code 1 and Add gives -1, while Clean returns SQLITE_ERROR from the unknown
    // column.
    EXPECT_EQ(IrisDBAdd(path_.c_str(), rec.get()), -1);
    EXPECT_EQ(IrisDBClean(path_.c_str(), "me"), SQLITE_ERROR);
    EXPECT_EQ(GetCapturedStdout(),
              "IrisDBCreate - ERR: table iris_feature_table already exists\r\n"
              "IrisDBAdd - sqlite3_prepare ERR, rtn = 1\r\n"
              "IrisDBClean - ERR: no such column: login_name\r\n");
}

TEST_F(IrisDb, NullArguments) {
    T_UsrRecord out[1];
    const char* p = path_.c_str();
    CaptureStdout();
    EXPECT_EQ(IrisDBReadByLoginName(nullptr, "me", 1, out), -1);
    EXPECT_EQ(IrisDBReadByLoginName(p, nullptr, 1, out), -1);
    // A max of 0 counts as a bad argument, just as a null pointer does.
    EXPECT_EQ(IrisDBReadByLoginName(p, "me", 0, out), -1);
    EXPECT_EQ(IrisDBReadByLoginName(p, "me", 1, nullptr), -1);
    std::string para = "IrisDBReadByLoginName - para ERR\r\n";
    EXPECT_EQ(GetCapturedStdout(), para + para + para + para);
    CaptureStdout();
    EXPECT_EQ(IrisDBAdd(nullptr, out), -1);
    EXPECT_EQ(IrisDBAdd(p, nullptr), -1);
    EXPECT_EQ(IrisDBDel(p, nullptr, "me"), -1);
    EXPECT_EQ(IrisDBDel(p, "x", nullptr), -1);
    EXPECT_EQ(IrisDBClean(p, nullptr), -1);
    // Add, Del and Clean refuse null arguments with -1 without printing anything.
    EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
