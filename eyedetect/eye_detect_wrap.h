// Flat C interface of the eye detector: one global detector, callers serialised by one mutex.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One eye box in frame pixels, inclusive corners.
typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} T_KvEyeBox;

// The detector's result. eye_box[0] is the box with the smaller x1 (on equal x1 the lower-scored
// one); boxes beyond eye_num are all zero.
typedef struct {
    int32_t eye_num;  // 0, 1 or 2
    T_KvEyeBox eye_box[2];
} T_KvEyeOutput;

// Creates and loads the detector once; always returns 0. A failed load is not reported here:
// every later EyeDetect then returns 3. Thread-safe (takes the detector's mutex).
int EyeDetectInit(void);

// Finds at most two eyes in a grey frame of height rows of width bytes (no row gaps, owned by the
// caller). Returns 0 and fills *out (also when no eye is found); -1 for a non-positive size or a
// null pointer; 3 when no detector is loaded; 4 when width or height lies outside 192..5000.
// On any non-zero result *out keeps its previous content. Thread-safe: callers wait for each other.
int EyeDetect(int width, int height, char* grey, T_KvEyeOutput* out);

#ifdef __cplusplus
}
#endif
