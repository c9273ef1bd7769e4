/* Flat C interface of the synthetic eye renderer, built as libtolvane_synth_c.so for Python ctypes.
 * Callers own every buffer; images and masks are 8-bit, rows top first, no padding between rows. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A float field holding this value is drawn from the seed within realistic ranges. */
#define TOLVANE_SYNTH_AUTO (-1.0e9f)

#define TOLVANE_SYNTH_EYE_WIDTH 640
#define TOLVANE_SYNTH_EYE_HEIGHT 480
#define TOLVANE_SYNTH_FRAME_WIDTH 3280
#define TOLVANE_SYNTH_FRAME_HEIGHT 1840

/* Capture of one eye. Every float may be TOLVANE_SYNTH_AUTO; the ints use -1 for "draw". */
typedef struct TolvaneSynthParams {
    float eye_x;        /* iris centre column in the eye image, pixels (ignored in frames) */
    float eye_y;        /* iris centre row in the eye image, pixels (ignored in frames) */
    float iris_radius;  /* limbus radius in pixels, 65..180 (ignored in frames) */
    float pupil_ratio;  /* pupil radius / iris radius, 0.2..0.7 */
    float rotation_deg; /* rotation of the iris texture, counter-clockwise, degrees */
    float roll_deg;     /* tilt of the lids and the eye corners, degrees (ignored in frames) */
    float iris_aspect;  /* minor / major axis of the limbus ellipse, 0.95..1 */
    float pupil_dx;     /* pupil centre minus iris centre, in iris radii, |d| <= 0.08 */
    float pupil_dy;
    float upper_lid;      /* share of the iris diameter covered from above, 0..0.45; >= 1 closed */
    float lower_lid;      /* share of the iris diameter covered from below, 0..0.25 */
    float closed_chance;  /* chance that an automatic upper_lid closes the eye, 0..1 */
    float lash_density;   /* 0 (none) .. 1 (dense) */
    float focus_sigma;    /* Gaussian focus blur, pixels, 0..2.5 */
    float motion_blur;    /* length of the motion blur streak, pixels, 0..8 */
    float noise;          /* sensor noise standard deviation at mid grey, grey levels */
    float exposure;       /* scene brightness factor, about 0.75..1.3 */
    float vignetting;     /* brightness lost at the image corners, 0..0.5 */
    float iris_mean;      /* mean grey of the iris before exposure, 65..150 */
    float skin_level;     /* mean grey of the skin before exposure, 140..240 */
    int32_t glints;       /* LED reflections inside the pupil, 0..4 */
    int32_t stray_glints; /* extra reflections on iris, sclera or skin, 0..3 */
    int32_t negative;     /* 1: an image without an eye; 0: an eye (-1 is read as 0) */
    int32_t variety;      /* TOLVANE_SYNTH_VARIETY_*: 0 the standard ranges above (the default) */
} TolvaneSynthParams;

/* Wider looks than the standard ranges, drawn per image from the seed's own stream, so that the
 * standard draws of a seed stay as they are. WIDE mixes every widened trait, each drawn in about
 * a third to a half of the images; a trait value on its own gives that trait at its hard end in
 * every image and leaves the rest standard (held-out sets per trait). In frames, eye[0] decides
 * for the whole frame. Fields the caller sets keep their values. */
enum {
    TOLVANE_SYNTH_VARIETY_STANDARD = 0,
    TOLVANE_SYNTH_VARIETY_WIDE = 1,
    TOLVANE_SYNTH_VARIETY_SMALL_IRIS = 2,   /* iris radius 60..85 */
    TOLVANE_SYNTH_VARIETY_EYEBROW = 3,      /* brow, brow ridge and skin above the eye in view */
    TOLVANE_SYNTH_VARIETY_MAKEUP = 4,       /* eye liner and shadow, dark dense lashes */
    TOLVANE_SYNTH_VARIETY_LOW_CONTRAST = 5, /* iris close to the sclera's grey */
    TOLVANE_SYNTH_VARIETY_SOFT = 6, /* defocus, enlarged from a capture 1.6..2.5 x smaller, JPEG */
    TOLVANE_SYNTH_VARIETY_OFF_CENTRE =
        7, /* eye far from the image centre; face off-centre in frames */
    TOLVANE_SYNTH_VARIETY_LARGE_IRIS_LID =
        8, /* iris radius 120..140 under an upper lid over 0.3..0.5 */
    TOLVANE_SYNTH_VARIETY_SMALL_PUPIL = 9,  /* pupil 0.15..0.25 of the iris */
    TOLVANE_SYNTH_VARIETY_GLASSES = 10,     /* lens edges, frame and reflections of eyeglasses */
    TOLVANE_SYNTH_VARIETY_BRIGHT_FACE = 11, /* bright low-contrast skin, dark brows close to narrow
                                               eyes, lit from below */
    TOLVANE_SYNTH_VARIETY_TILT = 12,        /* frames: head tilted by 12..20 degrees */
    TOLVANE_SYNTH_VARIETY_HAIR = 13,        /* frames: hair over the forehead, brows and temples */
    TOLVANE_SYNTH_VARIETY_COUNT = 14
};

/* A whole camera frame of one person. */
typedef struct TolvaneSynthFrameParams {
    int32_t person;     /* 1 a person, 0 nobody, -1 draw (nobody in 5 %) */
    float eye_distance; /* pixels between the two iris centres, 1200..2000 */
    float tilt_deg;     /* head roll, -10..10 degrees */
    float centre_x;     /* frame position of the point between the eyes */
    float centre_y;
    float out_chance; /* chance, when centre_x is drawn, that one eye leaves the frame */
    /* Per eye: [0] the person's left eye (larger x in the frame). One camera and one face take
     * focus_sigma, motion_blur, noise, exposure, vignetting and skin_level from eye[0] for the
     * whole frame; eye_x, eye_y, iris_radius and roll_deg follow from the face. */
    TolvaneSynthParams eye[2];
} TolvaneSynthFrameParams;

/* Labels of one eye, float32, in this order. Circles are (x, y, r) with sub-pixel centres;
 * boxes are (x, y, w, h) of the top-left corner and size; all in the image's pixels. */
enum {
    TOLVANE_SYNTH_L_HAS_EYE = 0,   /* 1 when an eye is there (0 for negatives, eyes out of frame) */
    TOLVANE_SYNTH_L_CLOSED = 1,    /* 1 when the lids hide the iris */
    TOLVANE_SYNTH_L_IDENTITY = 2,  /* identity (exact below 2^24) */
    TOLVANE_SYNTH_L_EYE = 3,       /* 0 left, 1 right */
    TOLVANE_SYNTH_L_PUPIL = 4,     /* 3 values */
    TOLVANE_SYNTH_L_IRIS = 7,      /* 3 values: circle of the limbus, r the mean semi-axis */
    TOLVANE_SYNTH_L_ELLIPSE = 10,  /* 5 values: x, y, semi-axis a, semi-axis b, angle of a (deg) */
    TOLVANE_SYNTH_L_IRIS_BOX = 15, /* 4 values: square around the iris circle */
    TOLVANE_SYNTH_L_EYE_BOX = 19,  /* 4 values: square around the iris centre, side = eye width */
    TOLVANE_SYNTH_L_ROTATION = 23, /* iris texture rotation, degrees */
    TOLVANE_SYNTH_L_ROLL = 24,     /* lid tilt, degrees */
    TOLVANE_SYNTH_L_PUPIL_RATIO = 25,
    TOLVANE_SYNTH_L_UPPER_LID = 26, /* share of the iris diameter covered from above */
    TOLVANE_SYNTH_L_LOWER_LID = 27,
    TOLVANE_SYNTH_L_FOCUS = 28,     /* focus blur sigma */
    TOLVANE_SYNTH_L_GLINTS = 29,    /* LED reflections inside the pupil */
    TOLVANE_SYNTH_L_IRIS_MEAN = 30, /* mean grey of the visible iris ring in the final image */
    TOLVANE_SYNTH_L_VISIBLE = 31,   /* visible share of the iris disc, 0..1 */
    TOLVANE_SYNTH_EYE_LABELS = 32
};

/* Labels of a frame: these 4 values, then the 32 eye labels of eye 0, then those of eye 1
 * (in frame pixels). */
enum {
    TOLVANE_SYNTH_F_HAS_PERSON = 0,
    TOLVANE_SYNTH_F_IDENTITY = 1,
    TOLVANE_SYNTH_F_TILT = 2,
    TOLVANE_SYNTH_F_EYE_DISTANCE = 3,
    TOLVANE_SYNTH_F_EYE0 = 4,
    TOLVANE_SYNTH_F_EYE1 = 4 + TOLVANE_SYNTH_EYE_LABELS,
    TOLVANE_SYNTH_FRAME_LABELS = 4 + 2 * TOLVANE_SYNTH_EYE_LABELS
};

/* Sets every field to "draw" (TOLVANE_SYNTH_AUTO or -1) and the chances to their defaults.
 * Returns 0, or -1 for a null pointer. */
int tolvane_synth_default_params(TolvaneSynthParams* params);
int tolvane_synth_default_frame_params(TolvaneSynthFrameParams* params);

/* Renders one 640 x 480 eye image of (identity, eye) into image (307200 bytes). params may be
 * null (all drawn); each mask (307200 bytes, 0 or 255) and labels (TOLVANE_SYNTH_EYE_LABELS
 * floats) may be null. Returns 0, or -1 for a null image or an eye other than 0 or 1.
 * Thread-safe; the result depends only on the arguments. */
int tolvane_synth_render_eye(uint64_t seed, uint32_t identity, int32_t eye,
                             const TolvaneSynthParams* params, uint8_t* image,
                             uint8_t* visible_mask, uint8_t* pupil_mask, uint8_t* reflection_mask,
                             float* labels);

/* Renders count eye images, sample i from (seeds[i], identities[i], eyes[i]), into consecutive
 * 307200-byte slots of each buffer (labels: count x TOLVANE_SYNTH_EYE_LABELS floats), on up to
 * threads threads (<= 1: the calling thread). The bytes do not depend on the thread count.
 * Returns 0, or -1 for null arrays, count < 0 or an eye other than 0 or 1. */
int tolvane_synth_render_eyes(const uint64_t* seeds, const uint32_t* identities,
                              const int32_t* eyes, int32_t count, const TolvaneSynthParams* params,
                              uint8_t* images, uint8_t* visible_masks, uint8_t* pupil_masks,
                              uint8_t* reflection_masks, float* labels, int32_t threads);

/* Renders one 3280 x 1840 frame into image (6035200 bytes); masks (same size) and labels
 * (TOLVANE_SYNTH_FRAME_LABELS floats) may be null, params may be null. Returns 0 or -1. */
int tolvane_synth_render_frame(uint64_t seed, uint32_t identity,
                               const TolvaneSynthFrameParams* params, uint8_t* image,
                               uint8_t* visible_mask, uint8_t* pupil_mask, uint8_t* reflection_mask,
                               float* labels);

#ifdef __cplusplus
}
#endif
