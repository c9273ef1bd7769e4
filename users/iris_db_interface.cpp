// SQLite store of the registered users. Names reach SQLite only as bound parameters.
#include "iris_db_interface.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The table name as bound in TableMissing and formatted into CreateTable; the other statements
// spell the same name literally, so all of them must change together.
const char kTable[] = "iris_feature_table";

// Opens the database; on failure prints the open error under func and closes the handle.
sqlite3* OpenDb(const char* func, const char* path) {
    sqlite3* db = nullptr;
    // sqlite3_open can hand back a handle even when it fails, and the message is read from that
    // handle, so it is closed only after printing.
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        printf("%s - Open ERR: %s\r\n", func, sqlite3_errmsg(db));
        sqlite3_close(db);
        return nullptr;
    }
    // The file is shared by every login and program on the machine: without a wait, any write
    // transaction elsewhere would fail this call at once with "database is locked".
    sqlite3_busy_timeout(db, IRIS_DB_BUSY_TIMEOUT_MS);
    return db;
}

// A failed open is a failed read only when there was a file to read.
bool FileExists(const char* path) {
    struct stat st {};
    // Any stat failure other than ENOENT, such as a permission error, counts as an existing file,
    // and the caller then reports the read as failed.
    return stat(path, &st) == 0 || errno != ENOENT;
}

// After a failed query: true when the table is missing, as in the empty file of a first start.
bool TableMissing(sqlite3* db) {
    // A locked database, an I/O error or a file that is not a database give other codes, so they
    // are never taken for a missing table; a missing table shows up as SQLITE_ERROR.
    if (sqlite3_errcode(db) != SQLITE_ERROR) return false;
    sqlite3_stmt* stmt = nullptr;
    bool missing = false;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = ?1;",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, kTable, -1, SQLITE_STATIC) == SQLITE_OK) {
        // No row (SQLITE_DONE) means the table is absent; a failed lookup leaves missing false, so
        // the caller treats the read as failed.
        missing = sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    return missing;
}

// Copies a text column of at most USER_NAME_SIZE - 1 bytes, NUL-terminated; false for NULL.
bool ReadName(sqlite3_stmt* stmt, int col, char* out) {
    const unsigned char* text = sqlite3_column_text(stmt, col);
    if (text == nullptr) return false;
    // The byte count is taken after the text, so it measures that same text; out must hold
    // USER_NAME_SIZE bytes, and longer text is cut at 127 bytes.
    size_t len = static_cast<size_t>(sqlite3_column_bytes(stmt, col));
    if (len > USER_NAME_SIZE - 1) len = USER_NAME_SIZE - 1;
    memcpy(out, text, len);
    out[len] = '\0';
    return true;
}

// Binds a name as text of its bytes up to the NUL, never beyond its 127-byte field.
int BindName(sqlite3_stmt* stmt, int index, const char* name) {
    // strnlen never reads past 127 bytes, even when no NUL lies within them; SQLITE_TRANSIENT
    // makes SQLite keep its own copy of the bytes.
    return sqlite3_bind_text(stmt, index, name, static_cast<int>(strnlen(name, USER_NAME_SIZE - 1)),
                             SQLITE_TRANSIENT);
}

bool ReadSlot(const char* func, sqlite3_stmt* stmt, int col, uint8_t* out) {
    const void* blob = sqlite3_column_blob(stmt, col);
    int len = sqlite3_column_bytes(stmt, col);
    // A NULL column yields a null pointer with length 0, and a blob of any other size is refused,
    // so only whole slots reach out.
    if (len != FEATURE_SLOT_SIZE || blob == nullptr) {
        printf("%s - blob read ERR, len = %d, ptr = %p\r\n", func, len, blob);
        return false;
    }
    memcpy(out, blob, FEATURE_SLOT_SIZE);
    return true;
}

// Runs a delete with bound text parameters; the result rule of IrisDBDel and IrisDBClean.
int RunDelete(const char* func, const char* path, const char* sql, const char* const* params,
              int param_count) {
    sqlite3* db = OpenDb(func, path);
    if (db == nullptr) return -1;
    sqlite3_stmt* stmt = nullptr;
    int rtn = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    // Binding stops at the first failure, and that code becomes the result.
    for (int i = 0; rtn == SQLITE_OK && i < param_count; ++i)
        rtn = BindName(stmt, i + 1, params[i]);
    if (rtn == SQLITE_OK) {
        rtn = sqlite3_step(stmt);
        // A finished delete reports SQLITE_DONE; it is turned into SQLITE_OK (0), so success reads
        // as 0 whether or not any row matched.
        if (rtn == SQLITE_DONE) rtn = SQLITE_OK;
    }
    if (rtn != SQLITE_OK) printf("%s - ERR: %s\r\n", func, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rtn;
}

// Runs on every IrisDBAdd; once the table exists, the statement fails with SQLite's "already
// exists" error, which is printed and otherwise ignored.
void CreateTable(const char* path) {
    const char* func = "IrisDBCreate";
    sqlite3* db = OpenDb(func, path);
    if (db == nullptr) return;
    char sql[256];
    // user_name is the primary key, so a user name can appear only once in the whole file,
    // whatever the login; SQLite does not enforce the varchar lengths.
    snprintf(sql, sizeof(sql),
             "create table %s(%s varchar(%d) primary key not NULL, %s varchar(%d) not NULL, %s "
             "blob, %s blob);",
             kTable, "user_name", USER_NAME_SIZE, "login_name", USER_NAME_SIZE, "feature_left",
             "feature_right");
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK && err != nullptr) {
        printf("%s - ERR: %s\r\n", func, err);
    }
    sqlite3_free(err);
    sqlite3_close(db);
}

}  // namespace

int IrisDBReadByLoginName(const char* path, const char* login_name, int32_t max, T_UsrRecord* out) {
    return IrisDBReadByLoginNameChecked(path, login_name, max, out, nullptr);
}

int IrisDBReadByLoginNameChecked(const char* path, const char* login_name, int32_t max,
                                 T_UsrRecord* out, bool* read_failed) {
    // Diagnostics keep the name that callers and their logs know.
    const char* func = "IrisDBReadByLoginName";
    bool failed_local = false;
    // failed refers to the caller's flag when one is given, else to a local, so the code below
    // sets it the same way in both cases.
    bool& failed = read_failed != nullptr ? *read_failed : failed_local;
    failed = false;
    // A bad argument returns -1 and leaves the flag false.
    if (path == nullptr || login_name == nullptr || max <= 0 || out == nullptr) {
        printf("%s - para ERR\r\n", func);
        return -1;
    }
    sqlite3* db = OpenDb(func, path);
    if (db == nullptr) {
        // A missing file has nothing to read, but a file that exists and cannot be opened counts
        // as a failed read.
        failed = FileExists(path);
        return 0;
    }

    int count = 0;
    sqlite3_stmt* stmt = nullptr;
    const char sql[] =
        "select user_name, login_name, feature_left, feature_right from iris_feature_table "
        "where login_name = ?1;";
    int rtn = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    // A failed prepare or bind skips the loop and reaches the error handling below with count 0.
    if (rtn == SQLITE_OK) rtn = BindName(stmt, 1, login_name);
    // Stops after max records even when more rows match; rows left unread are no failure.
    while (rtn == SQLITE_OK && count < max) {
        int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE) {
            printf("%s - sqlite3_step SQLITE_DONE\r\n", func);
            break;
        }
        if (step != SQLITE_ROW) {
            rtn = step;
            break;
        }
        T_UsrRecord* rec = &out[count];
        // A malformed row is skipped without taking a slot: count does not grow, so the next row
        // overwrites the partly filled rec.
        if (!ReadName(stmt, 0, rec->user_name) || !ReadName(stmt, 1, rec->login_name)) {
            printf("%s - sqlite3_column_text ERR\r\n", func);
            continue;
        }
        if (!ReadSlot(func, stmt, 2, rec->feature_left) ||
            !ReadSlot(func, stmt, 3, rec->feature_right)) {
            continue;
        }
        ++count;
    }
    if (rtn != SQLITE_OK) {
        printf("%s - sqlite3_step ERR\r\n", func);
        printf("%s - ERR: %s\r\n", func, sqlite3_errmsg(db));
        // A failure after some rows were read is always a failed read; when none were read, only a
        // missing table excuses it. For example, on a fresh empty file prepare fails with
        // SQLITE_ERROR and TableMissing finds no table, so the call returns 0 with the flag false.
        failed = count > 0 || !TableMissing(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

int IrisDBAdd(const char* path, const T_UsrRecord* record) {
    const char* func = __func__;
    if (path == nullptr || record == nullptr) return -1;
    // CreateTable uses its own connection and closes it before this one opens.
    CreateTable(path);

    sqlite3* db = OpenDb(func, path);
    if (db == nullptr) return -1;
    sqlite3_stmt* stmt = nullptr;
    const char sql[] =
        "insert into iris_feature_table (user_name, login_name, feature_left, feature_right) "
        "values (?1, ?2, ?3, ?4);";
    int result = -1;
    int rtn = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rtn != SQLITE_OK) {
        printf("%s - sqlite3_prepare ERR, rtn = %d\r\n", func, rtn);
    } else {
        rtn = BindName(stmt, 1, record->user_name);
        if (rtn == SQLITE_OK) rtn = BindName(stmt, 2, record->login_name);
        if (rtn == SQLITE_OK)
            rtn =
                sqlite3_bind_blob(stmt, 3, record->feature_left, FEATURE_SLOT_SIZE, SQLITE_STATIC);
        if (rtn == SQLITE_OK)
            rtn =
                sqlite3_bind_blob(stmt, 4, record->feature_right, FEATURE_SLOT_SIZE, SQLITE_STATIC);
        if (rtn != SQLITE_OK) {
            printf("%s - sqlite3_bind_blob ERR, l rtn = %d\r\n", func, rtn);
        } else if (sqlite3_step(stmt) == SQLITE_DONE) {
            result = 0;
        } else {
            printf("%s - ERR: %s\r\n", func, sqlite3_errmsg(db));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

int IrisDBDel(const char* path, const char* user_name, const char* login_name) {
    if (path == nullptr || user_name == nullptr || login_name == nullptr) return -1;
    // A row is removed only when both its user name and its login are equal to those given.
    const char* params[] = {user_name, login_name};
    return RunDelete(__func__, path,
                     "delete from iris_feature_table where user_name = ?1 and login_name = ?2;",
                     params, 2);
}

int IrisDBClean(const char* path, const char* login_name) {
    if (path == nullptr || login_name == nullptr) return -1;
    // Every row of this login is removed; rows of other logins stay.
    const char* params[] = {login_name};
    return RunDelete(__func__, path, "delete from iris_feature_table where login_name = ?1;",
                     params, 1);
}
