// The eye detector's handle layer: creates the cascade, checks and shrinks a grey frame to the
// detection image, runs the cascade and maps at most two eye boxes back to frame pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "eye_detect_wrap.h"
#include "mtcnn.h"

typedef struct {
    int32_t width;            // frame width in pixels
    int32_t height;           // frame height in pixels
    char* data;               // height rows of width grey bytes, no gaps; owned by the caller
    int32_t min_size;         // minimum eye size in frame pixels
    T_KvEyeOutput output;     // the last result
    MtcnnDetector* detector;  // null until a successful open
} T_KvEyeHandle;

// Frame sizes the detector accepts, in both directions.
constexpr int kKvEyeMinSide = 192;
constexpr int kKvEyeMaxSide = 5000;

// Creates the detector and loads its networks into handle->detector. Returns 0; 2 when memory
// runs out; 5 when a network does not load (nothing is kept); 3 for a null handle.
int KvEyeDetOpen(T_KvEyeHandle* handle);

// Detects the eyes of the handle's frame into handle->output (cleared first). Returns 0 (also
// with no eye); 3 for a null handle, no detector or no frame; 4 when width or height lies
// outside 192..5000; 2 when memory runs out during the detection.
int KvEyeDetRun(T_KvEyeHandle* handle);

// Zeroes the whole record.
void resetOutput(T_KvEyeOutput* out);

// How a frame of width x height is shrunk for the cascade: the row factor fy is the larger of the
// factors bringing the width to 640 and the height to 320, at most 1; the column factor is half of
// it. min_size is the minimum eye size in detection pixels, limited to 30..200.
struct KvEyeScale {
    float fx;
    float fy;
    int det_width;
    int det_height;
    int min_size;
};
KvEyeScale KvEyeDetScale(int width, int height, int frame_min_size);

// Fills out from the cascade's boxes (sorted by falling score): the two best, mapped back to frame
// pixels and clamped to 0..width / 0..height, the smaller x1 first (the lower-scored first on
// equal x1).
void KvEyeFillOutput(const std::vector<DetInfo>& boxes, const KvEyeScale& scale, int width,
                     int height, T_KvEyeOutput* out);
