// The same arguments give the same bytes, whatever the thread count, through C++ and C alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "synth.h"

namespace {

using namespace tolvane::synth;

// Equal only when size, type and every element match.
bool Same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

TEST(SynthDeterminism, SameSeedSameBytesOtherSeedOtherImage) {
    const EyeSample a = RenderEye(42, 9, 1);
    const EyeSample b = RenderEye(42, 9, 1);
    EXPECT_TRUE(Same(a.image, b.image));
    EXPECT_TRUE(Same(a.truth.visible_mask, b.truth.visible_mask));
    EXPECT_TRUE(Same(a.truth.reflection_mask, b.truth.reflection_mask));
    EXPECT_EQ(a.truth.pupil.x, b.truth.pupil.x);
    // A different capture seed must change the image.
    EXPECT_FALSE(Same(a.image, RenderEye(43, 9, 1).image));
    // Another identity with the same capture seed: same pose, another iris.
    const EyeSample other = RenderEye(42, 10, 1);
    EXPECT_FALSE(Same(a.image, other.image));

    // Frames are rendered with the last argument false here.
    const FrameSample f = RenderFrame(5, 2, FrameParams(), false);
    const FrameSample g = RenderFrame(5, 2, FrameParams(), false);
    EXPECT_TRUE(Same(f.image, g.image));
    EXPECT_EQ(f.image.size(), cv::Size(kFrameWidth, kFrameHeight));
}

// Five renders go into one contiguous buffer per output, px bytes each, with render i at offset
// px*i. Passing null skips an output.
TEST(SynthCInterface, BatchMatchesSingleRendersOnAnyThreadCount) {
    constexpr int kCount = 5;
    const size_t px = static_cast<size_t>(kEyeWidth) * kEyeHeight;
    const uint64_t seeds[kCount] = {1, 2, 3, 4, 5};
    const uint32_t ids[kCount] = {10, 10, 11, 12, 13};
    const int32_t eyes[kCount] = {0, 1, 0, 1, 0};
    std::vector<uint8_t> one(px * kCount), three(px * kCount), vis(px * kCount);
    std::vector<float> labels(TOLVANE_SYNTH_EYE_LABELS * kCount);
    // The first call asks only for images, on one thread.
    ASSERT_EQ(tolvane_synth_render_eyes(seeds, ids, eyes, kCount, nullptr, one.data(), nullptr,
                                        nullptr, nullptr, nullptr, 1),
              0);
    // The second call adds visible masks and labels, on three threads.
    ASSERT_EQ(tolvane_synth_render_eyes(seeds, ids, eyes, kCount, nullptr, three.data(), vis.data(),
                                        nullptr, nullptr, labels.data(), 3),
              0);
    // The thread count must not change a single image byte.
    EXPECT_EQ(one, three);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const EyeSample s = RenderEye(seeds[i], ids[i], eyes[i]);
        EXPECT_EQ(std::memcmp(s.image.data, one.data() + px * i, px), 0);
        EXPECT_EQ(std::memcmp(s.truth.visible_mask.data, vis.data() + px * i, px), 0);
        // Each render has TOLVANE_SYNTH_EYE_LABELS floats. The labels are compared with exact
        // equality, so they must carry the truth values unrounded. Offset +2 after the pupil and
        // eye-box starts matches the pupil radius and the box width.
        const float* l = labels.data() + TOLVANE_SYNTH_EYE_LABELS * i;
        EXPECT_EQ(l[TOLVANE_SYNTH_L_HAS_EYE], 1.f);
        EXPECT_EQ(l[TOLVANE_SYNTH_L_IDENTITY], static_cast<float>(ids[i]));
        EXPECT_EQ(l[TOLVANE_SYNTH_L_EYE], static_cast<float>(eyes[i]));
        EXPECT_EQ(l[TOLVANE_SYNTH_L_PUPIL + 2], s.truth.pupil.r);
        EXPECT_EQ(l[TOLVANE_SYNTH_L_IRIS], s.truth.iris.x);
        EXPECT_EQ(l[TOLVANE_SYNTH_L_EYE_BOX + 2], s.truth.eye_box.w);
        EXPECT_EQ(l[TOLVANE_SYNTH_L_GLINTS], static_cast<float>(s.truth.glints_in_pupil));
        EXPECT_EQ(l[TOLVANE_SYNTH_L_VISIBLE], s.truth.visible_share);
    }
}

TEST(SynthCInterface, ParamsAndFramesAndBadArguments) {
    TolvaneSynthParams p;
    // The defaults leave the iris radius on auto, the glint count at -1 and the capture not
    // negative.
    ASSERT_EQ(tolvane_synth_default_params(&p), 0);
    EXPECT_EQ(p.iris_radius, TOLVANE_SYNTH_AUTO);
    EXPECT_EQ(p.glints, -1);
    EXPECT_EQ(p.negative, 0);
    p.iris_radius = 150.f;
    p.pupil_ratio = 0.3f;
    std::vector<uint8_t> img(static_cast<size_t>(kEyeWidth) * kEyeHeight);
    float labels[TOLVANE_SYNTH_EYE_LABELS];
    ASSERT_EQ(tolvane_synth_render_eye(3, 4, 0, &p, img.data(), nullptr, nullptr, nullptr, labels),
              0);
    // An explicit radius and pupil ratio come back in the labels.
    EXPECT_NEAR(labels[TOLVANE_SYNTH_L_IRIS + 2], 150.f, 1e-3f);
    EXPECT_NEAR(labels[TOLVANE_SYNTH_L_PUPIL_RATIO], 0.3f, 1e-4f);

    // Each of the following calls returns -1: null params, a null image buffer, eye 2, a negative
    // count and eye 5 in a batch.
    EXPECT_EQ(tolvane_synth_default_params(nullptr), -1);
    EXPECT_EQ(tolvane_synth_render_eye(3, 4, 0, &p, nullptr, nullptr, nullptr, nullptr, labels),
              -1);
    EXPECT_EQ(tolvane_synth_render_eye(3, 4, 2, &p, img.data(), nullptr, nullptr, nullptr, labels),
              -1);
    EXPECT_EQ(tolvane_synth_render_eyes(nullptr, nullptr, nullptr, -1, nullptr, img.data(), nullptr,
                                        nullptr, nullptr, nullptr, 1),
              -1);
    const uint64_t seed = 1;
    const uint32_t id = 1;
    const int32_t bad_eye = 5;
    EXPECT_EQ(tolvane_synth_render_eyes(&seed, &id, &bad_eye, 1, nullptr, img.data(), nullptr,
                                        nullptr, nullptr, nullptr, 1),
              -1);
    // A count of zero succeeds even with every pointer null.
    EXPECT_EQ(tolvane_synth_render_eyes(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 4),
              0);

    TolvaneSynthFrameParams fp;
    ASSERT_EQ(tolvane_synth_default_frame_params(&fp), 0);
    fp.person = 1;
    fp.eye_distance = 1500.f;
    std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight);
    float fl[TOLVANE_SYNTH_FRAME_LABELS];
    ASSERT_EQ(tolvane_synth_render_frame(8, 21, &fp, frame.data(), nullptr, nullptr, nullptr, fl),
              0);
    EXPECT_EQ(fl[TOLVANE_SYNTH_F_HAS_PERSON], 1.f);
    EXPECT_EQ(fl[TOLVANE_SYNTH_F_EYE_DISTANCE], 1500.f);
    // Eye 0's iris lies to the right of eye 1's in the frame, and eye 1 is labelled 1.
    EXPECT_GT(fl[TOLVANE_SYNTH_F_EYE0 + TOLVANE_SYNTH_L_IRIS],
              fl[TOLVANE_SYNTH_F_EYE1 + TOLVANE_SYNTH_L_IRIS]);
    EXPECT_EQ(fl[TOLVANE_SYNTH_F_EYE1 + TOLVANE_SYNTH_L_EYE], 1.f);
    // A null frame buffer returns -1.
    EXPECT_EQ(tolvane_synth_render_frame(8, 21, &fp, nullptr, nullptr, nullptr, nullptr, fl), -1);
}

}  // namespace

namespace {

// Whatever a caller puts in the records, the render succeeds and keeps its truth finite.
TEST(SynthCInterface, OutlandishParametersAreTamed) {
    // Each extreme value is written into all twenty float fields at once, with both glint counts
    // set to 2^30. The render must still return 0, and every label must be finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 0.f};
    std::vector<uint8_t> img(static_cast<size_t>(kEyeWidth) * kEyeHeight);
    float labels[TOLVANE_SYNTH_EYE_LABELS];
    for (float v : values) {
        SCOPED_TRACE(v);
        TolvaneSynthParams p;
        tolvane_synth_default_params(&p);
        for (float* field :
             {&p.eye_x,     &p.eye_y,         &p.iris_radius,  &p.pupil_ratio, &p.rotation_deg,
              &p.roll_deg,  &p.iris_aspect,   &p.pupil_dx,     &p.pupil_dy,    &p.upper_lid,
              &p.lower_lid, &p.closed_chance, &p.lash_density, &p.focus_sigma, &p.motion_blur,
              &p.noise,     &p.exposure,      &p.vignetting,   &p.iris_mean,   &p.skin_level})
            *field = v;
        p.glints = 1 << 30;
        p.stray_glints = 1 << 30;
        ASSERT_EQ(
            tolvane_synth_render_eye(1, 2, 0, &p, img.data(), nullptr, nullptr, nullptr, labels),
            0);
        for (float l : labels) EXPECT_TRUE(std::isfinite(l));
    }
    // The frame path gets an extreme distance, a NaN centre and a -inf tilt, and must also return
    // 0 with finite labels.
    TolvaneSynthFrameParams f;
    tolvane_synth_default_frame_params(&f);
    f.eye_distance = 1e30f;
    f.centre_x = nan;
    f.tilt_deg = -inf;
    std::vector<uint8_t> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight);
    float fl[TOLVANE_SYNTH_FRAME_LABELS];
    ASSERT_EQ(tolvane_synth_render_frame(1, 2, &f, frame.data(), nullptr, nullptr, nullptr, fl), 0);
    for (float l : fl) EXPECT_TRUE(std::isfinite(l));
}

}  // namespace
