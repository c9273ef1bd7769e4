// Tells the thread sanitizer about the ordering that a lock it cannot see gives (the registry's
// System V semaphore, taken through QSharedMemory); nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TOLVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVANE_THREAD_SANITIZER 1
#endif
#endif

#ifdef TOLVANE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// After taking the lock that token stands for: what threads did before releasing it comes first.
inline void SanitizerLockTaken(void* token) {
#ifdef TOLVANE_THREAD_SANITIZER
    __tsan_acquire(token);
#else
    (void)token;
#endif
}

// Just before giving the lock that token stands for back.
inline void SanitizerLockGiven(void* token) {
#ifdef TOLVANE_THREAD_SANITIZER
    __tsan_release(token);
#else
    (void)token;
#endif
}
