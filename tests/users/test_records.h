// Helpers of the user-store tests: records, comparable template slots, a scored matcher double.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "iris_db_interface.h"

// A slot holding a comparable template (body_len 3674) with an identity byte that the matcher
// double reads; every other byte follows `fill`.
inline void MakeSlot(uint8_t* slot, uint8_t id, uint8_t fill = 0x5A) {
    memset(slot, fill, FEATURE_SLOT_SIZE);
    slot[0] = 'C';
    slot[4] = 'A';
    slot[14] = 0x0E;
    slot[15] = 0x5A;
    slot[20] = id;
}

inline std::unique_ptr<T_UsrRecord> MakeRecord(const std::string& name, const std::string& login,
                                               uint8_t left_id = 0, uint8_t right_id = 0) {
    auto rec = std::make_unique<T_UsrRecord>();
    memset(rec.get(), 0, sizeof(T_UsrRecord));
    strncpy(rec->user_name, name.c_str(), USER_NAME_SIZE - 1);
    strncpy(rec->login_name, login.c_str(), USER_NAME_SIZE - 1);
    if (left_id != 0) MakeSlot(rec->feature_left, left_id, static_cast<uint8_t>(left_id + 1));
    if (right_id != 0) MakeSlot(rec->feature_right, right_id, static_cast<uint8_t>(right_id + 7));
    return rec;
}

// Matcher double with the engine's comparability rule (equal, non-zero body_len, else -4 and
// score 0) and a score looked up by the identity bytes of the two templates, first then second.
struct ScoredMatcher {
    static float pair_score[256][256];
    static int calls;
    static void Reset() {
        memset(pair_score, 0, sizeof(pair_score));
        calls = 0;
    }
    static int Match(const unsigned char* a, const unsigned char* b, float* score) {
        ++calls;
        *score = 0.0f;
        int len_a = (a[14] << 8) | a[15];
        int len_b = (b[14] << 8) | b[15];
        if (len_a == 0 || len_a != len_b) return -4;
        *score = pair_score[a[20]][b[20]];
        return 0;
    }
};
