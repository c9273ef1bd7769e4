// The eye detector's flat interface: one global handle, every call under one mutex.
#include "eye_detect_wrap.h"

#include <pthread.h>

#include <algorithm>

#include "kv_eye_detect.h"

namespace {

pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
T_KvEyeHandle m_handle;
int m_rtn;  // status of the last open; kept for inspection only

class LockGuard {
  public:
    explicit LockGuard(pthread_mutex_t* m) : m_mutex(m) { pthread_mutex_lock(m_mutex); }
    ~LockGuard() { pthread_mutex_unlock(m_mutex); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    pthread_mutex_t* m_mutex;
};

}  // namespace

extern "C" int EyeDetectInit(void) {
    LockGuard lock(&m_lock);
    // A repeated init replaces the detector; the old one would otherwise be lost.
    delete m_handle.detector;
    m_handle = T_KvEyeHandle{};
    m_rtn = KvEyeDetOpen(&m_handle);
    return 0;
}

extern "C" int EyeDetect(int width, int height, char* grey, T_KvEyeOutput* out) {
    if (width <= 0 || height <= 0 || !grey || !out) return -1;
    LockGuard lock(&m_lock);
    m_handle.width = width;
    m_handle.height = height;
    m_handle.data = grey;
    m_handle.min_size = std::min(width / 7, height / 7);
    const int r = KvEyeDetRun(&m_handle);
    if (r == 0) *out = m_handle.output;
    return r;
}
