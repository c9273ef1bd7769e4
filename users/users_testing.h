// The users folder's one test seam, never used by the program: tests (and the demo's tour) point
// the store at temporary places and other login names, and put doubles in place of the engine.
#pragma once

using UserMatchFunc = int (*)(const unsigned char* stored, const unsigned char* probe,
                              float* score);
using UserFeatureFunc = int (*)(const unsigned char* image, unsigned char* feature, int* quality);

struct T_UsersTesting {
    // With redirect set, the store uses these places (null: "") and this login name and account
    // name in place of getlogin_r's and the effective user's (null: none); else the fixed places
    // and the process's own names.
    bool redirect = false;
    const char* shm_key = nullptr;
    const char* db_dir = nullptr;
    const char* db_path = nullptr;
    const char* login_name = nullptr;
    const char* account_name = nullptr;
    // Doubles of IrisRecMatch and IrisRecGetFeature; null: the engine's own.
    UserMatchFunc match = nullptr;
    UserFeatureFunc get_feature = nullptr;
};

// Puts a copy of seam in force; a default-made seam restores the program's own behaviour. Safe
// while other threads use the store: they see the old seam or the new one whole, and the strings
// they got from the store stay valid to the end of the process.
void UsersSetTesting(const T_UsersTesting& seam);
// The seam in force (default-made when none was set), for a test that changes one part of it.
// Its strings stay valid to the end of the process.
T_UsersTesting UsersTesting();

// Detaches the segment that RUCreateMem made, which removes it when no other object holds it.
void RUReleaseForTesting();
