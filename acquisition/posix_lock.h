// Holds a POSIX mutex for a scope: the acquisition code keeps POSIX mutexes because its condition
// variables wait on them.
#pragma once

#include <pthread.h>

class PosixLock {
  public:
    explicit PosixLock(pthread_mutex_t* m) : m_m(m) { pthread_mutex_lock(m_m); }
    ~PosixLock() { pthread_mutex_unlock(m_m); }
    PosixLock(const PosixLock&) = delete;
    PosixLock& operator=(const PosixLock&) = delete;

  private:
    pthread_mutex_t* m_m;
};
