// The eye detector as the acquisition tests script it: EyeDetect answers with the chosen result.
#pragma once

#include "eye_detect_wrap.h"

// The next EyeDetect calls return result and, when it is 0, these eye_num boxes.
void ScriptDetector(int result, int eye_num, T_KvEyeBox a = {}, T_KvEyeBox b = {});
int DetectCalls();
