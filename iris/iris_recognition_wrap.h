/* The iris engine's flat interface: plain functions over plain pointers, no exceptions. */
#pragma once

#include "iris_image_size.h" /* IRIS_IMG_WIDTH, IRIS_IMG_HEIGHT */

#ifdef __cplusplus
extern "C" {
#endif

/* Quality score an eye image must reach for a template. */
#define IRIS_QUALITY_THRESHOLD 10

/* Loads the engine's networks, kernels and matcher; call once, before any other thread uses
   the engine. Always 0: a failed start shows later as -2 from the working calls. */
int IrisRecInit(void);

/* image: 640 x 480 grey bytes, rows of 640, top row first. feature: at least 3690 bytes.
   quality: may be null (no quality gate then).
   -1 image or feature null (nothing written); -2 engine not started (reset template, quality
   0); -4 image refused (failed template; quality holds the failing score 0..9 or 0);
   0 valid template, quality 10..100. Safe to call from several threads at once. */
int IrisRecGetFeature(const unsigned char* image, unsigned char* feature, int* quality);

/* a: the stored template, b: the live one (the score may depend on the order).
   -1 a null argument (nothing written); -4 templates not comparable (score 0); -2 engine not
   started (score 0); 0 with the score in 0..1 (same eye at 0.6 and above). */
int IrisRecMatch(const unsigned char* a, const unsigned char* b, float* score);

#ifdef __cplusplus
}
#endif
