// The eye detector's flat interface: one global handle, every call under one mutex.
#include "eye_detect_wrap.h"

#include <algorithm>
#include <mutex>

#include "kv_eye_detect.h"

namespace {

std::mutex m_lock;
T_KvEyeHandle m_handle;
int m_rtn;  // status of the last open; kept for inspection only

}  // namespace

extern "C" int EyeDetectInit(void) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A repeated init replaces the detector; the old one would otherwise be lost.
    delete m_handle.detector;
    m_handle = T_KvEyeHandle{};
    m_rtn = KvEyeDetOpen(&m_handle);
    return 0;
}

extern "C" int EyeDetect(int width, int height, char* grey, T_KvEyeOutput* out) {
    if (width <= 0 || height <= 0 || !grey || !out) return -1;
    std::lock_guard<std::mutex> lock(m_lock);
    m_handle.width = width;
    m_handle.height = height;
    m_handle.data = grey;
    m_handle.min_size = std::min(width / 7, height / 7);
    const int r = KvEyeDetRun(&m_handle);
    if (r == 0) *out = m_handle.output;
    return r;
}
