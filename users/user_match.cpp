// Indirection to the engine's matcher, so that tests can fix the scores the store sees.
#include "user_match.h"

#include <atomic>

#include "iris_recognition_wrap.h"

namespace {
std::atomic<UserMatchFunc> m_match{nullptr};
}

int UserMatch(const unsigned char* stored, const unsigned char* probe, float* score) {
    UserMatchFunc fn = m_match.load(std::memory_order_acquire);
    return fn != nullptr ? fn(stored, probe, score) : IrisRecMatch(stored, probe, score);
}

void UserMatchReplaceForTesting(UserMatchFunc fn) { m_match.store(fn, std::memory_order_release); }
