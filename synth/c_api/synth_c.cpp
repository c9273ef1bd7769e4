// The flat C interface over RenderEye and RenderFrame, for callers outside C++ (Python ctypes).
#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "synth.h"

namespace {

using tolvane::synth::EyeTruth;

void EyeLabels(const EyeTruth& t, float* out) {
    // The whole record is zeroed first; out must hold TOLVANE_SYNTH_EYE_LABELS floats.
    std::memset(out, 0, sizeof(float) * TOLVANE_SYNTH_EYE_LABELS);
    out[TOLVANE_SYNTH_L_HAS_EYE] = t.has_eye ? 1.f : 0.f;
    out[TOLVANE_SYNTH_L_CLOSED] = t.closed ? 1.f : 0.f;
    out[TOLVANE_SYNTH_L_IDENTITY] = static_cast<float>(t.identity);
    out[TOLVANE_SYNTH_L_EYE] = static_cast<float>(t.eye);
    const float values[] = {t.pupil.x,
                            t.pupil.y,
                            t.pupil.r,
                            t.iris.x,
                            t.iris.y,
                            t.iris.r,
                            t.iris_ellipse.x,
                            t.iris_ellipse.y,
                            t.iris_ellipse.a,
                            t.iris_ellipse.b,
                            t.iris_ellipse.angle_deg,
                            t.iris_box.x,
                            t.iris_box.y,
                            t.iris_box.w,
                            t.iris_box.h,
                            t.eye_box.x,
                            t.eye_box.y,
                            t.eye_box.w,
                            t.eye_box.h,
                            t.rotation_deg,
                            t.roll_deg,
                            t.pupil_ratio,
                            t.upper_lid,
                            t.lower_lid,
                            t.focus_sigma,
                            static_cast<float>(t.glints_in_pupil),
                            t.iris_mean,
                            t.visible_share};
    // The assertion checks only the count of values against the label layout from
    // TOLVANE_SYNTH_L_PUPIL on, not their order, so a reordered list still compiles.
    static_assert(
        sizeof(values) / sizeof(values[0]) == TOLVANE_SYNTH_EYE_LABELS - TOLVANE_SYNTH_L_PUPIL,
        "eye label layout");
    std::memcpy(out + TOLVANE_SYNTH_L_PUPIL, values, sizeof(values));
}

// A null out skips this mask, and an empty mask leaves the caller's buffer untouched; otherwise
// total() bytes are copied, one byte per element.
void CopyMask(const cv::Mat& m, uint8_t* out) {
    if (!out) return;
    if (m.empty()) return;
    // CV_Assert throws a cv::Exception, which derives from std::exception, so the catch in the
    // callers turns a non-continuous mask into -1.
    CV_Assert(m.isContinuous());
    std::memcpy(out, m.data, m.total());
}

tolvane::synth::CaptureParams ToCapture(const TolvaneSynthParams* p) {
    tolvane::synth::CaptureParams c;
    // Only the C base part of the parameters is overwritten; the other fields of CaptureParams
    // keep their defaults, and null params keeps every default.
    if (p) static_cast<TolvaneSynthParams&>(c) = *p;
    return c;
}

int RenderOne(uint64_t seed, uint32_t identity, int32_t eye, const tolvane::synth::CaptureParams& p,
              uint8_t* image, uint8_t* visible, uint8_t* pupil, uint8_t* reflection,
              float* labels) {
    // Every std::exception is turned into -1 here, so none crosses the C boundary.
    try {
        const tolvane::synth::EyeSample s = tolvane::synth::RenderEye(seed, identity, eye, p);
        std::memcpy(image, s.image.data, s.image.total());
        CopyMask(s.truth.visible_mask, visible);
        CopyMask(s.truth.pupil_mask, pupil);
        CopyMask(s.truth.reflection_mask, reflection);
        if (labels) EyeLabels(s.truth, labels);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

extern "C" int tolvane_synth_render_eye(uint64_t seed, uint32_t identity, int32_t eye,
                                        const TolvaneSynthParams* params, uint8_t* image,
                                        uint8_t* visible_mask, uint8_t* pupil_mask,
                                        uint8_t* reflection_mask, float* labels) {
    // image and a valid eye (0 or 1) are required; the masks and labels are optional.
    if (!image || (eye != 0 && eye != 1)) return -1;
    return RenderOne(seed, identity, eye, ToCapture(params), image, visible_mask, pupil_mask,
                     reflection_mask, labels);
}

extern "C" int tolvane_synth_render_eyes(const uint64_t* seeds, const uint32_t* identities,
                                         const int32_t* eyes, int32_t count,
                                         const TolvaneSynthParams* params, uint8_t* images,
                                         uint8_t* visible_masks, uint8_t* pupil_masks,
                                         uint8_t* reflection_masks, float* labels,
                                         int32_t threads) {
    // count 0 is accepted with null arrays and returns 0 without rendering anything.
    if (count < 0 || (count > 0 && (!seeds || !identities || !eyes || !images))) return -1;
    // Every eye is checked before any rendering starts, so one bad entry returns -1 with no output
    // written.
    for (int32_t i = 0; i < count; ++i)
        if (eyes[i] != 0 && eyes[i] != 1) return -1;
    const tolvane::synth::CaptureParams p = ToCapture(params);
    constexpr size_t px = static_cast<size_t>(TOLVANE_SYNTH_EYE_WIDTH) * TOLVANE_SYNTH_EYE_HEIGHT;
    // Sample i's mask lands at base + px * i; a null base stays null, so that output is skipped
    // for every sample.
    auto slot = [](uint8_t* base, int32_t i) { return base ? base + px * i : nullptr; };
    // Sample i goes to worker i % n: each sample depends only on its own arguments.
    const int n = std::max(1, std::min<int>(threads, std::max(1, count)));
    // Each worker writes only its own result entry, so no lock is needed; a failed sample marks
    // its worker -1 while the others keep rendering, so a -1 return can come with most buffers
    // filled.
    std::vector<int> results(n, 0);
    auto work = [&](int w) {
        for (int32_t i = w; i < count; i += n) {
            if (RenderOne(seeds[i], identities[i], eyes[i], p, slot(images, i),
                          slot(visible_masks, i), slot(pupil_masks, i), slot(reflection_masks, i),
                          labels ? labels + static_cast<size_t>(TOLVANE_SYNTH_EYE_LABELS) * i
                                 : nullptr) != 0)
                results[w] = -1;
        }
    };
    std::vector<std::thread> pool;
    for (int w = 1; w < n; ++w) pool.emplace_back(work, w);
    // The calling thread acts as worker 0, so only n - 1 threads are started.
    work(0);
    for (std::thread& t : pool) t.join();
    for (int r : results)
        if (r != 0) return -1;
    return 0;
}

extern "C" int tolvane_synth_render_frame(uint64_t seed, uint32_t identity,
                                          const TolvaneSynthFrameParams* params, uint8_t* image,
                                          uint8_t* visible_mask, uint8_t* pupil_mask,
                                          uint8_t* reflection_mask, float* labels) {
    if (!image) return -1;
    try {
        tolvane::synth::FrameParams p;
        // As in ToCapture, only the C base part is overwritten and null params keeps every
        // default.
        if (params) static_cast<TolvaneSynthFrameParams&>(p) = *params;
        // RenderFrame is told whether any mask buffer was given.
        const bool masks = visible_mask || pupil_mask || reflection_mask;
        const tolvane::synth::FrameSample f = tolvane::synth::RenderFrame(seed, identity, p, masks);
        std::memcpy(image, f.image.data, f.image.total());
        CopyMask(f.truth.visible_mask, visible_mask);
        CopyMask(f.truth.pupil_mask, pupil_mask);
        CopyMask(f.truth.reflection_mask, reflection_mask);
        if (labels) {
            std::memset(labels, 0, sizeof(float) * TOLVANE_SYNTH_FRAME_LABELS);
            labels[TOLVANE_SYNTH_F_HAS_PERSON] = f.truth.has_person ? 1.f : 0.f;
            labels[TOLVANE_SYNTH_F_IDENTITY] = static_cast<float>(f.truth.identity);
            labels[TOLVANE_SYNTH_F_TILT] = f.truth.tilt_deg;
            labels[TOLVANE_SYNTH_F_EYE_DISTANCE] = f.truth.eye_distance;
            // Without a person both eye records stay all zero.
            if (f.truth.has_person) {
                EyeLabels(f.truth.eyes[0], labels + TOLVANE_SYNTH_F_EYE0);
                EyeLabels(f.truth.eyes[1], labels + TOLVANE_SYNTH_F_EYE1);
            }
        }
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}
