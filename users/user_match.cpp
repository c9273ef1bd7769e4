// Indirection to the engine's matcher, so that tests can fix the scores the store sees.
#include "user_match.h"

#include <atomic>

#include "iris_engine_api.h"

namespace {
std::atomic<UserMatchFunc> m_match{nullptr};
}

int UserMatch(const uint8_t* stored, const uint8_t* probe, float* score) {
    // The engine reads both templates only; its interface takes them without const.
    auto* a = const_cast<uint8_t*>(stored);
    auto* b = const_cast<uint8_t*>(probe);
    UserMatchFunc fn = m_match.load(std::memory_order_acquire);
    return fn != nullptr ? fn(a, b, score) : IrisRecMatch(a, b, score);
}

void UserMatchReplaceForTesting(UserMatchFunc fn) { m_match.store(fn, std::memory_order_release); }
