// Eye images and frames: parameter defaults and the public entry points.
#include "synth.h"

namespace tolvane {
namespace synth {

CaptureParams::CaptureParams() : TolvaneSynthParams() { tolvane_synth_default_params(this); }

FrameParams::FrameParams() : TolvaneSynthFrameParams() { tolvane_synth_default_frame_params(this); }

EyeSample RenderEye(uint64_t, uint32_t identity, int eye, const CaptureParams&) {
    EyeSample s;
    s.image = cv::Mat(kEyeHeight, kEyeWidth, CV_8UC1, cv::Scalar(128));
    s.truth.identity = identity;
    s.truth.eye = eye == 0 ? 0 : 1;
    return s;
}

FrameSample RenderFrame(uint64_t, uint32_t identity, const FrameParams&, bool) {
    FrameSample s;
    s.image = cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(128));
    s.truth.identity = identity;
    return s;
}

cv::Mat IrisTexture(uint32_t, int) { return cv::Mat::zeros(kTextureRows, kTextureCols, CV_32FC1); }

}  // namespace synth
}  // namespace tolvane

extern "C" int tolvane_synth_default_params(TolvaneSynthParams* p) {
    if (!p) return -1;
    const float a = TOLVANE_SYNTH_AUTO;
    *p = TolvaneSynthParams{a, a, a, a, a, a, a, a, a,  a,  a, 0.04f,
                            a, a, a, a, a, a, a, a, -1, -1, 0};
    return 0;
}

extern "C" int tolvane_synth_default_frame_params(TolvaneSynthFrameParams* p) {
    if (!p) return -1;
    p->person = -1;
    p->eye_distance = p->tilt_deg = p->centre_x = p->centre_y = TOLVANE_SYNTH_AUTO;
    p->out_chance = 0.08f;
    tolvane_synth_default_params(&p->eye[0]);
    tolvane_synth_default_params(&p->eye[1]);
    return 0;
}
