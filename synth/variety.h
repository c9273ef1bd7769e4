// The widened looks (TOLVANE_SYNTH_VARIETY_*): drawn once per image from the seed's own stream and
// applied on top of the standard draws, which they never shift.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "synth_c.h"

namespace tolvane {
namespace synth {

struct EyeGeometry;
struct FaceGeometry;

// Eyeglasses in face coordinates (eye distances from the point between the eyes).
struct Glasses {
    bool on = false;
    float half_w = 0.3f, half_h = 0.21f;  // lens half-sizes
    float corner = 3.f;                   // superellipse exponent of the lens outline
    float dq = 0.02f;                     // lens centre below the eye centre
    float rim = 0.012f;                   // frame thickness; 0 for rimless lenses
    float rim_grey = 40.f;                // frame grey before exposure (metal frames shine)
    float tint = 0.95f;                   // light the lens lets through
    int spots = 2;                        // small saturated reflections of the illuminator
    int broad = 1;                        // broad soft reflections
    uint64_t seed = 0;                    // places the reflections
};

// Every widened trait of one image; the defaults leave an image as the standard draws make it.
struct Variety {
    int mode = TOLVANE_SYNTH_VARIETY_STANDARD;
    // Face.
    float brow_q = 0.f;       // brow height in eye distances above the eye line (negative), 0: keep
    float brow_gain = 1.f;    // thicker, darker and denser brows
    float ridge = 0.f;        // brightness of the brow ridge, 0..0.15
    float light_below = 0.f;  // light from below: 0 none .. 1 strong
    float skin = 0.f;         // skin grey before exposure, 0: keep
    float exposure = 0.f;     // 0: keep
    float hair = 0.f;         // frames: 0 none .. 1 heavy
    Glasses glasses;
    // Eye.
    float makeup = 0.f;         // darkness of liner and shadow, 0..1
    float lash_density = -1.f;  // -1: keep; else up to 1.6
    float lash_dark = -1.f;
    float lash_length = -1.f;
    float contrast =
        0.f;  // -1 (iris as bright as the sclera allows) .. 1 (dark iris, bright sclera)
    int glint_shape = 0;   // 0 round, 1 elongated (LED panels), 2 a ring of small glints
    int extra_glints = 0;  // stray reflections near the iris
    // Camera.
    float enlarge = 1.f;        // the image was captured this many times smaller and enlarged
    int jpeg = 0;               // JPEG quality the image went through, 0 none
    float fixed_pattern = 0.f;  // column and pixel offsets, grey levels
};

// Draws the widened traits of one image (frame = true for a whole camera frame) and writes the
// capture fields they decide into p, where the caller left them to be drawn.
Variety DrawVariety(uint64_t seed, bool frame, TolvaneSynthParams& p);

// Frame-level fields of a frame's variety: tilt and where the face lies, where left to be drawn.
void WidenFrameParams(uint64_t seed, int mode, TolvaneSynthFrameParams& p);

void ApplyToFace(const Variety& v, FaceGeometry& face);
void ApplyToEye(const Variety& v, uint64_t eye_seed, EyeGeometry& g);

// The camera's artefacts after capture: the blur of an enlarged small capture, fixed-pattern
// noise, JPEG. image is CV_8UC1 and keeps its size.
void AddCaptureArtefacts(const Variety& v, uint64_t seed, cv::Mat& image);

// "wide", "small-iris", ...; -1 for an unknown name.
int VarietyFromName(const std::string& name);
const char* VarietyName(int mode);

}  // namespace synth
}  // namespace tolvane
