// Synthetic near-infrared eye images, faces and iris identities with their ground truth:
// the stand-in for a camera and a data set in tests, training and accuracy measurement.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "synth_c.h"

namespace tolvane {
namespace synth {

constexpr int kEyeWidth = TOLVANE_SYNTH_EYE_WIDTH;  // eye image, pixels
constexpr int kEyeHeight = TOLVANE_SYNTH_EYE_HEIGHT;
constexpr int kFrameWidth = TOLVANE_SYNTH_FRAME_WIDTH;  // camera frame, pixels
constexpr int kFrameHeight = TOLVANE_SYNTH_FRAME_HEIGHT;
constexpr float kAuto = TOLVANE_SYNTH_AUTO;  // "draw this value from the seed"

// Rows x columns of an iris texture: radius (pupil edge at row 0, limbus at the last row) by
// angle (column c at 2 pi c / columns counter-clockwise from the positive x axis).
constexpr int kTextureRows = 96;
constexpr int kTextureCols = 1024;

// Capture parameters of one eye (fields and ranges in synth_c.h); everything drawn by default.
struct CaptureParams : TolvaneSynthParams {
    CaptureParams();
};

// Parameters of a whole frame (fields in synth_c.h); everything drawn by default.
struct FrameParams : TolvaneSynthFrameParams {
    FrameParams();
};

struct Circle {
    float x = 0, y = 0, r = 0;  // centre and radius, pixels
};

struct Ellipse {
    float x = 0, y = 0;   // centre, pixels
    float a = 0, b = 0;   // semi-axes, pixels; a lies along angle_deg
    float angle_deg = 0;  // counter-clockwise from the x axis as seen on screen
};

struct Box {
    float x = 0, y = 0, w = 0, h = 0;  // top-left corner and size, pixels (may leave the image)
};

// The looks an image was drawn with beyond the standard ranges (TOLVANE_SYNTH_VARIETY_*).
struct TraitTruth {
    int variety = 0;          // TOLVANE_SYNTH_VARIETY_*; 0 standard
    float brow_q = 0;         // the brow's height below the eye line, in eye distances (negative)
    float contrast = 0;       // sclera minus iris mean grey, before exposure
    float makeup = 0;         // darkness of liner and lid shadow, 0..1
    float lash_density = 0;   // 0..1.6
    float enlarge = 1;        // the image was captured this many times smaller and enlarged
    int jpeg = 0;             // JPEG quality it went through, 0 none
    float fixed_pattern = 0;  // fixed-pattern noise, grey levels
    int glint_shape = 0;      // 0 round, 1 bars, 2 a ring of small glints
    bool glasses = false;
    float hair = 0;         // frames: 0 none .. 1 heavy
    float light_below = 0;  // 0 none .. 1 strong
    float skin = 0;         // skin grey before exposure
};

// Ground truth of one eye, in the pixels of the image it was rendered into.
struct EyeTruth {
    bool has_eye = false;  // false for a negative image or an eye outside the frame
    bool closed = false;   // the lids hide the iris entirely
    uint32_t identity = 0;
    int eye = 0;  // 0 left, 1 right
    Circle pupil;
    Circle iris;           // limbus; r is the mean of the ellipse's semi-axes
    Ellipse iris_ellipse;  // the limbus as drawn
    Box iris_box;          // square around the iris circle: (x - r, y - r, 2r, 2r)
    Box eye_box;           // square around the iris centre whose side is eye_width
    float eye_width = 0;   // corner-to-corner width of the lid opening, pixels
    float rotation_deg = 0, roll_deg = 0, pupil_ratio = 0;
    float upper_lid = 0, lower_lid = 0;  // share of the iris diameter covered from above / below
    float focus_sigma = 0;
    int glints_in_pupil = 0;
    float iris_mean = 0;      // mean grey of the visible iris ring (pupil excluded), final image
    float visible_share = 0;  // visible pixels of the iris disc / pixels of the disc
    TraitTruth traits;
    // 8-bit masks of the image's size, 0 or 255 (empty for frame eyes: see FrameTruth):
    cv::Mat visible_mask;     // iris disc inside the limbus, pupil and glints included; lids,
                              // lashes and skin excluded
    cv::Mat pupil_mask;       // pupil disc, glints included, lids and lashes excluded
    cv::Mat reflection_mask;  // every specular reflection (glints anywhere, tear-film glints)
};

struct EyeSample {
    cv::Mat image;  // 640 x 480 CV_8UC1
    EyeTruth truth;
};

struct FrameTruth {
    bool has_person = false;
    uint32_t identity = 0;
    float tilt_deg = 0, eye_distance = 0;
    EyeTruth eyes[2];  // [0] larger x in the frame (the person's left eye); masks left empty
    cv::Mat visible_mask, pupil_mask, reflection_mask;  // frame-sized, when asked for
};

struct FrameSample {
    cv::Mat image;  // 3280 x 1840 CV_8UC1
    FrameTruth truth;
};

// Renders an eye image of iris (identity, eye). The same arguments always give the same bytes;
// seed varies the capture, identity and eye choose the iris. Thread-safe. eye must be 0 or 1
// (other values are read as 1).
EyeSample RenderEye(uint64_t seed, uint32_t identity, int eye,
                    const CaptureParams& params = CaptureParams());

// Renders a camera frame of the person identity (both irises of that identity). Thread-safe;
// with_masks = false skips the three frame-sized masks.
FrameSample RenderFrame(uint64_t seed, uint32_t identity, const FrameParams& params = FrameParams(),
                        bool with_masks = true);

// The iris of (identity, eye) in its own normalised coordinates: kTextureRows x kTextureCols
// CV_32FC1, zero mean, values about -3..3 (units of the texture's standard deviation).
// Cached; the returned matrix must not be written.
cv::Mat IrisTexture(uint32_t identity, int eye);

}  // namespace synth
}  // namespace tolvane
