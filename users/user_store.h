// Where the user store lives (database directory and file, shared-memory key) and who the current
// login is. The program always gets the fixed places and getlogin_r's answer; tests point the whole
// store at temporary places through UserStoreRedirectForTesting, never at /opt.
#pragma once

#include <QString>

constexpr const char* USER_DB_KEY = "user_db";

const char* UserStoreDbDir();   // IRIS_DB_DIR
const char* UserStoreDbPath();  // IRIS_DB_PATH
QString UserStoreShmKey();      // USER_DB_KEY

// Writes the desktop login name (getlogin_r, thread-safe) into name (USER_NAME_SIZE bytes,
// NUL-terminated). 0 on success; -1 when there is none or it does not fit (name is then "").
int UserStoreLoginName(char* name);

// Test hook, never called by the program: the store uses these places and this login name
// (login_name null: no login name). A null setup restores the fixed places and getlogin_r.
// Safe while other threads use the store: they see the old places or the new ones, and the
// strings they got stay valid.
struct T_UserStoreTestSetup {
    const char* shm_key;
    const char* db_dir;
    const char* db_path;
    const char* login_name;
};
void UserStoreRedirectForTesting(const T_UserStoreTestSetup* setup);
