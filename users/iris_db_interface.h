// The template database: one SQLite file with the table iris_feature_table, opened and closed on
// every call. Each row carries the login that registered it; reads, deletes and clears touch only
// the rows of the login passed in. Diagnostics are printf lines to standard output.
// Every connection waits up to IRIS_DB_BUSY_TIMEOUT_MS for a lock that another connection (another
// program, another login) holds, so a short write elsewhere delays a call instead of failing it.
#pragma once

#include <cstdint>

#include "irisTemplate.h"  // FEATURE_LEN, FEATURE_SLOT_SIZE

constexpr int USER_NAME_SIZE = 128;  // user and login name fields: UTF-8, NUL-terminated

constexpr const char* IRIS_DB_DIR = "/opt/velmora";
constexpr const char* IRIS_DB_PATH = "/opt/velmora/user_info.db";
constexpr int IRIS_DB_BUSY_TIMEOUT_MS = 3000;

// One user: the image of a table row, a registry entry and the worker's scratch record.
struct T_UsrRecord {
    char user_name[USER_NAME_SIZE];
    char login_name[USER_NAME_SIZE];
    uint8_t feature_left[FEATURE_SLOT_SIZE];   // eye EYE_LEFT; all zeros without a template
    uint8_t feature_right[FEATURE_SLOT_SIZE];  // eye EYE_RIGHT
};
static_assert(sizeof(T_UsrRecord) == 33024, "the record is a stored byte image");

// Copies the rows of login_name into out, at most max records, skipping malformed rows (a NULL
// name, a blob that is not exactly one slot). Returns the count (0..max), 0 when the database
// cannot be opened, -1 for a null argument or max <= 0.
int IrisDBReadByLoginName(const char* path, const char* login_name, int32_t max, T_UsrRecord* out);

// As IrisDBReadByLoginName, and sets *read_failed (when not null) to whether the rows could not be
// read: the file exists but cannot be opened, or the query fails (the database still locked after
// the busy wait, not a database, an I/O error); SQLite's error is then printed. A missing file, or
// one without the table, has nothing to read yet and is no failure; neither are skipped rows.
int IrisDBReadByLoginNameChecked(const char* path, const char* login_name, int32_t max,
                                 T_UsrRecord* out, bool* read_failed);

// Creates the table when missing, then inserts the record (both slots whole). 0 inserted; -1 for
// a null argument or any failure, also when the user name exists already for any login (SQLite's
// error is printed).
int IrisDBAdd(const char* path, const T_UsrRecord* record);

// Deletes the rows with this user name and login. 0 when the statement ran (also with no match),
// SQLite's error code when it failed, -1 for a null argument or an unopenable database.
int IrisDBDel(const char* path, const char* user_name, const char* login_name);

// Deletes every row of the login; results as IrisDBDel.
int IrisDBClean(const char* path, const char* login_name);
