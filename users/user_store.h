// Where the user store lives (database directory and file, shared-memory key) and who the current
// login is. The program always gets the fixed places and LoginNameOfProcess's answer; tests point
// the whole store at temporary places through the folder's test seam (users_testing.h), never at
// /opt.
#pragma once

#include <QString>

constexpr const char* USER_DB_KEY = "user_db";

const char* UserStoreDbDir();   // IRIS_DB_DIR
const char* UserStoreDbPath();  // IRIS_DB_PATH
QString UserStoreShmKey();      // USER_DB_KEY

// Writes the desktop login name (getlogin_r), or without one the effective user's account name,
// into name (USER_NAME_SIZE bytes, NUL-terminated); thread-safe. The same name serves the load,
// registration, deletion and clearing. 0 on success; -1 when neither gives a name that fits (name
// is then "").
int UserStoreLoginName(char* name);
