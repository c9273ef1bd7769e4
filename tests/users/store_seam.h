// The users folder's test seam (users_testing.h) set one part at a time, as the tests use it.
#pragma once

#include "users_testing.h"

// Points the store at these places and names (login and account: null for none).
inline void RedirectStore(const char* shm_key, const char* db_dir, const char* db_path,
                          const char* login, const char* account = nullptr) {
    T_UsersTesting seam = UsersTesting();
    seam.redirect = true;
    seam.shm_key = shm_key;
    seam.db_dir = db_dir;
    seam.db_path = db_path;
    seam.login_name = login;
    seam.account_name = account;
    UsersSetTesting(seam);
}

// Back to the fixed places and the process's own names; the engine doubles stay.
inline void UnredirectStore() {
    const T_UsersTesting now = UsersTesting();
    T_UsersTesting seam;
    seam.match = now.match;
    seam.get_feature = now.get_feature;
    UsersSetTesting(seam);
}

// The double of the engine's matcher; null restores the engine's own.
inline void SetMatchDouble(UserMatchFunc fn) {
    T_UsersTesting seam = UsersTesting();
    seam.match = fn;
    UsersSetTesting(seam);
}

// The double of the engine's template extraction; null restores the engine's own.
inline void SetFeatureDouble(UserFeatureFunc fn) {
    T_UsersTesting seam = UsersTesting();
    seam.get_feature = fn;
    UsersSetTesting(seam);
}
