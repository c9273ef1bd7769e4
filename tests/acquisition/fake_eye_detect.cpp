// A scripted stand-in for the eye detector's flat interface, linked in place of the real one (the
// archive member holding the real EyeDetect is then never pulled in).
#include "fake_eye_detect.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mu;
int g_result = 0;
T_KvEyeOutput g_output{};
std::atomic<int> g_calls{0};
}  // namespace

void ScriptDetector(int result, int eye_num, T_KvEyeBox a, T_KvEyeBox b) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_result = result;
    g_output = T_KvEyeOutput{};
    g_output.eye_num = eye_num;
    g_output.eye_box[0] = a;
    g_output.eye_box[1] = b;
}

int DetectCalls() { return g_calls; }

extern "C" int EyeDetect(int width, int height, char* grey, T_KvEyeOutput* out) {
    g_calls++;
    if (width <= 0 || height <= 0 || grey == nullptr || out == nullptr) return -1;
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_result == 0) *out = g_output;
    return g_result;
}
