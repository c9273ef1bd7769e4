// The flat C interface over RenderEye and RenderFrame, for callers outside C++.
#include "synth.h"

extern "C" int tolvane_synth_render_eye(uint64_t, uint32_t, int32_t, const TolvaneSynthParams*,
                                        uint8_t*, uint8_t*, uint8_t*, uint8_t*, float*) {
    return -1;
}

extern "C" int tolvane_synth_render_eyes(const uint64_t*, const uint32_t*, const int32_t*, int32_t,
                                         const TolvaneSynthParams*, uint8_t*, uint8_t*, uint8_t*,
                                         uint8_t*, float*, int32_t) {
    return -1;
}

extern "C" int tolvane_synth_render_frame(uint64_t, uint32_t, const TolvaneSynthFrameParams*,
                                          uint8_t*, uint8_t*, uint8_t*, uint8_t*, float*) {
    return -1;
}
