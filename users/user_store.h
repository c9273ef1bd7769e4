// Where the user store lives (database directory and file, shared-memory key) and who the current
// login is. The program always gets the fixed places and LoginNameOfProcess's answer; tests point
// the whole store at temporary places through UserStoreRedirectForTesting, never at /opt.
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

// Test hook, never called by the program: the store uses these places, and this login name and
// account name in place of getlogin_r's and the effective user's (null: none). A null setup
// restores the fixed places and the process's own names.
// Safe while other threads use the store: they see the old places or the new ones, and the
// strings they got stay valid.
struct T_UserStoreTestSetup {
    const char* shm_key;
    const char* db_dir;
    const char* db_path;
    const char* login_name;
    const char* account_name = nullptr;
};
void UserStoreRedirectForTesting(const T_UserStoreTestSetup* setup);
