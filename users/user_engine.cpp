// Indirection to the iris engine, so that tests can fix the templates and scores the store sees.
#include "user_engine.h"

#include <atomic>

#include "iris_recognition_wrap.h"

namespace {
std::atomic<UserMatchFunc> m_match{nullptr};
std::atomic<UserFeatureFunc> m_get_feature{nullptr};
}  // namespace

int UserMatch(const unsigned char* stored, const unsigned char* probe, float* score) {
    UserMatchFunc fn = m_match.load(std::memory_order_acquire);
    return fn != nullptr ? fn(stored, probe, score) : IrisRecMatch(stored, probe, score);
}

int UserGetFeature(const unsigned char* image, unsigned char* feature, int* quality) {
    UserFeatureFunc fn = m_get_feature.load(std::memory_order_acquire);
    return fn != nullptr ? fn(image, feature, quality) : IrisRecGetFeature(image, feature, quality);
}

void UserMatchReplaceForTesting(UserMatchFunc fn) { m_match.store(fn, std::memory_order_release); }

void UserGetFeatureReplaceForTesting(UserFeatureFunc fn) {
    m_get_feature.store(fn, std::memory_order_release);
}
