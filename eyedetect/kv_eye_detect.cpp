// The eye detector's handle layer.
#include "kv_eye_detect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "miniOpencv.h"

namespace {

// Limits for the minimum eye size in detection pixels, applied by KvEyeDetScale after the frame
// value is scaled.
constexpr int kMinEye = 30;
constexpr int kMaxEye = 200;

// value / factor in single precision, + 0.5 in double, truncated, clamped to 0..limit.
int32_t to_frame(int value, float factor, int limit) {
    // Worked case: value 100 with factor 0.5 gives q = 200 and v = 200.5, which truncates to 200;
    // a NaN or non-positive v fails the v > 0 test and gives 0, and the result can equal limit
    // itself, not limit - 1.
    const float q = static_cast<float>(value) / factor;
    const double v = static_cast<double>(q) + 0.5;
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(limit)) return limit;
    return static_cast<int32_t>(v);
}

// Columns are divided by fx and rows by fy, because the detection image was shrunk by different
// factors in each direction.
T_KvEyeBox map_box(const DetInfo& b, const KvEyeScale& s, int width, int height) {
    return {to_frame(b.x1, s.fx, width), to_frame(b.y1, s.fy, height), to_frame(b.x2, s.fx, width),
            to_frame(b.y2, s.fy, height)};
}

}  // namespace

void resetOutput(T_KvEyeOutput* out) {
    if (out) std::memset(out, 0, sizeof(*out));
}

// On any failure handle->detector and handle->output are left as they were, and an existing
// detector is not freed here; if new throws, detector is still null and the delete does nothing.
int KvEyeDetOpen(T_KvEyeHandle* handle) {
    if (!handle) return 3;
    MtcnnDetector* detector = nullptr;
    try {
        detector = new MtcnnDetector();
        if (detector->CreateNetColor() != 0) {
            delete detector;
            return 5;
        }
    } catch (const std::bad_alloc&) {
        delete detector;
        return 2;
    }
    handle->detector = detector;
    resetOutput(&handle->output);
    return 0;
}

// Worked case: 1280 x 720 gives sx = 0.5 and sy = 0.444, so fy = 0.5 and fx = 0.25, with a
// detection image of 320 x 360; a frame min_size of 102 becomes 51, while 27 at fy = 1 is raised
// to 30.
KvEyeScale KvEyeDetScale(int width, int height, int frame_min_size) {
    KvEyeScale s;
    const float sx = 640.f / static_cast<float>(width);
    const float sy = 320.f / static_cast<float>(height);
    s.fy = std::max(std::min(sx, 1.f), std::min(sy, 1.f));
    s.fx = s.fy * 0.5f;
    s.det_width = static_cast<int>(static_cast<float>(width) * s.fx);
    s.det_height = static_cast<int>(static_cast<float>(height) * s.fy);
    const int m = static_cast<int>(static_cast<float>(frame_min_size) * s.fy);
    s.min_size = std::max(std::min(m, kMaxEye), kMinEye);
    return s;
}

void KvEyeFillOutput(const std::vector<DetInfo>& boxes, const KvEyeScale& scale, int width,
                     int height, T_KvEyeOutput* out) {
    resetOutput(out);
    // Any candidates after the two best are dropped.
    out->eye_num = boxes.size() >= 2 ? 2 : static_cast<int32_t>(boxes.size());
    if (out->eye_num == 0) return;
    // boxes[0] is the best-scored box because DetectAll ends with an Nms that sorts by falling
    // score.
    const T_KvEyeBox best = map_box(boxes[0], scale, width, height);
    if (out->eye_num == 1) {
        out->eye_box[0] = best;
        return;
    }
    const T_KvEyeBox second = map_box(boxes[1], scale, width, height);
    const bool best_first = best.x1 < second.x1;
    out->eye_box[0] = best_first ? best : second;
    out->eye_box[1] = best_first ? second : best;
}

// The output is cleared before every check except the null handle, so a non-zero return leaves the
// handle's output all zero; the size check comes before the data check, so a null frame of a bad
// size returns 4.
int KvEyeDetRun(T_KvEyeHandle* handle) {
    if (!handle) return 3;
    resetOutput(&handle->output);
    if (!handle->detector) return 3;
    if (handle->width < kKvEyeMinSide || handle->width > kKvEyeMaxSide ||
        handle->height < kKvEyeMinSide || handle->height > kKvEyeMaxSide) {
        return 4;
    }
    if (!handle->data) return 3;

    const KvEyeScale scale = KvEyeDetScale(handle->width, handle->height, handle->min_size);
    try {
        minicv::Mat frame;  // wraps the caller's pixels without owning them
        frame.data = reinterpret_cast<uint8_t*>(handle->data);
        frame.rows = handle->height;
        frame.cols = handle->width;
        frame.channels = 1;
        minicv::Mat image;
        minicv::resize(frame, image, minicv::Size(scale.det_width, scale.det_height));
        // Set on every run because min_size is shared detector state that DetectAll reads through
        // PyramidScales.
        handle->detector->SetMinDetSize(scale.min_size);
        const std::vector<DetInfo> boxes = handle->detector->DetectAll(image);
        KvEyeFillOutput(boxes, scale, handle->width, handle->height, &handle->output);
    } catch (const std::bad_alloc&) {
        resetOutput(&handle->output);
        return 2;
    }
    return 0;
}
