// The widened looks land in their ranges, are recorded in the truth, and each held-out variety
// gives its trait in every image while the standard draws stay as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "synth.h"
#include "variety.h"

namespace {

using namespace tolvane::synth;

// Test names from the variety's name ("off-centre" -> off_centre).
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string n = info.param.variety;
    // gtest accepts only letters, digits and underscores in parameter names.
    for (char& ch : n)
        if (ch == '-') ch = '_';
    return n;
}

// A held-out variety by name and the checks every one of its images must pass.
struct EyeRangeCase {
    const char* variety;
    std::function<void(const EyeTruth&)> check;
};

// True when the whole iris circle lies inside the eye image, up to its last pixel row and column.
bool IrisInside(const EyeTruth& t) {
    return t.iris.x - t.iris.r >= 0.f && t.iris.y - t.iris.r >= 0.f &&
           t.iris.x + t.iris.r <= kEyeWidth - 1.f && t.iris.y + t.iris.r <= kEyeHeight - 1.f;
}

// Bounds carry small tolerances (0.01 or 1e-3) for float rounding at the range ends.
const EyeRangeCase kEyeCases[] = {
    {"small-iris",
     [](const EyeTruth& t) {
         EXPECT_GE(t.iris.r, 60.f - 0.01f);
         EXPECT_LE(t.iris.r, 85.f + 0.01f);
     }},
    {"large-iris-lid",
     [](const EyeTruth& t) {
         EXPECT_GE(t.iris.r, 120.f - 0.01f);
         EXPECT_LE(t.iris.r, 140.f + 0.01f);
         EXPECT_GE(t.upper_lid, 0.3f);
         EXPECT_LE(t.upper_lid, 0.5f);
     }},
    {"small-pupil",
     [](const EyeTruth& t) {
         EXPECT_GE(t.pupil_ratio, 0.15f - 1e-3f);
         EXPECT_LE(t.pupil_ratio, 0.25f + 1e-3f);
     }},
    {"eyebrow",
     [](const EyeTruth& t) {
         EXPECT_GE(t.traits.brow_q, -0.25f);
         EXPECT_LE(t.traits.brow_q, -0.16f);
         EXPECT_GE(t.iris.y, 0.5f * (kEyeHeight - 1)) << "the eye sits low so the brow shows";
         EXPECT_TRUE(IrisInside(t));
     }},
    {"makeup",
     [](const EyeTruth& t) {
         EXPECT_GE(t.traits.makeup, 0.55f);
         EXPECT_LE(t.traits.makeup, 1.f);
         EXPECT_GE(t.traits.lash_density, 1.f);
     }},
    {"low-contrast", [](const EyeTruth& t) { EXPECT_LE(t.traits.contrast, 45.f); }},
    {"soft",
     [](const EyeTruth& t) {
         EXPECT_GE(t.traits.enlarge, 1.6f);
         EXPECT_LE(t.traits.enlarge, 2.5f);
         EXPECT_GE(t.focus_sigma, 1.f);
         EXPECT_GT(t.traits.fixed_pattern, 0.f);
     }},
    {"off-centre",
     [](const EyeTruth& t) {
         EXPECT_TRUE(IrisInside(t));
         // The iris centre lies at least 40 pixels from the image's middle column.
         EXPECT_GE(std::fabs(t.iris.x - 0.5f * (kEyeWidth - 1)), 40.f);
     }},
    {"glasses", [](const EyeTruth& t) { EXPECT_TRUE(t.traits.glasses); }},
    {"bright-face",
     [](const EyeTruth& t) {
         EXPECT_GE(t.traits.skin, 218.f);
         EXPECT_GE(t.traits.light_below, 0.5f);
         EXPECT_GE(t.upper_lid, 0.3f);
         EXPECT_GE(t.lower_lid, 0.15f);
     }},
};

class SynthVarietyEyes : public testing::TestWithParam<EyeRangeCase> {};

TEST_P(SynthVarietyEyes, EveryImageShowsTheTraitInItsRangeAndRecordsIt) {
    const EyeRangeCase& c = GetParam();
    const int variety = VarietyFromName(c.variety);
    // Held-out varieties are numbered above WIDE; a misspelt name gives -1 and fails here.
    ASSERT_GT(variety, TOLVANE_SYNTH_VARIETY_WIDE);
    for (uint64_t seed = 300; seed < 306; ++seed) {
        SCOPED_TRACE(testing::Message() << c.variety << " seed " << seed);
        CaptureParams p;
        p.variety = variety;
        // No closed draws, so every image shows the trait on an open eye.
        p.closed_chance = 0.f;
        // Seeds 300 to 305, identities 340 to 345, eyes alternating.
        const EyeSample s = RenderEye(seed, 40 + static_cast<uint32_t>(seed), seed % 2, p);
        EXPECT_EQ(s.truth.traits.variety, variety);
        EXPECT_TRUE(s.truth.has_eye);
        c.check(s.truth);
    }
}

INSTANTIATE_TEST_SUITE_P(Traits, SynthVarietyEyes, testing::ValuesIn(kEyeCases),
                         CaseName<EyeRangeCase>);

TEST(SynthVariety, LowContrastBringsTheIrisCloserToTheScleraThanTheStandardDraw) {
    for (uint64_t seed = 10; seed < 14; ++seed) {
        SCOPED_TRACE(seed);
        CaptureParams low;
        low.variety = TOLVANE_SYNTH_VARIETY_LOW_CONTRAST;
        // Same seed, identity and eye; a is drawn with the default parameters, which give the
        // standard variety.
        const EyeSample a = RenderEye(seed, 7, 0), b = RenderEye(seed, 7, 0, low);
        EXPECT_LT(b.truth.traits.contrast, a.truth.traits.contrast);
    }
}

TEST(SynthVariety, TheWideMixStaysWithinTheWidenedRangesAndShowsEveryTrait) {
    // Each counter tallies draws that show one widened trait; every one must be seen at least once
    // in 60 draws.
    int small = 0, made_up = 0, enlarged = 0, jpeg = 0, glasses = 0, small_pupil = 0, shapes = 0;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        CaptureParams p;
        p.variety = TOLVANE_SYNTH_VARIETY_WIDE;
        const EyeTruth t = RenderEye(1000 + seed, 5 + static_cast<uint32_t>(seed), 0, p).truth;
        EXPECT_GE(t.iris.r, 60.f - 0.01f);
        EXPECT_LE(t.iris.r, 180.f + 0.01f);
        EXPECT_GE(t.pupil_ratio, 0.15f - 1e-3f);
        EXPECT_LE(t.pupil_ratio, 0.7f + 1e-3f);
        EXPECT_LE(t.traits.enlarge, 2.5f);
        // The lid bound holds only for open eyes.
        if (!t.closed) {
            EXPECT_LE(t.upper_lid, 0.5f);
        }
        EXPECT_LE(t.lower_lid, 0.3f);
        small += t.iris.r < 85.f;
        made_up += t.traits.makeup > 0.f;
        enlarged += t.traits.enlarge > 1.f;
        jpeg += t.traits.jpeg > 0;
        glasses += t.traits.glasses;
        small_pupil += t.pupil_ratio < 0.2f;
        shapes += t.traits.glint_shape != 0;
    }
    for (int n : {small, made_up, enlarged, jpeg, glasses, small_pupil, shapes}) EXPECT_GT(n, 0);
}

TEST(SynthVariety, StandardImagesRecordNoWidenedTrait) {
    const EyeTruth t = RenderEye(77, 3, 1).truth;
    EXPECT_EQ(t.traits.variety, TOLVANE_SYNTH_VARIETY_STANDARD);
    // A standard draw records the neutral trait values: no enlargement, no JPEG, no makeup and no
    // glasses.
    EXPECT_EQ(t.traits.enlarge, 1.f);
    EXPECT_EQ(t.traits.jpeg, 0);
    EXPECT_EQ(t.traits.makeup, 0.f);
    EXPECT_FALSE(t.traits.glasses);
}

struct FrameRangeCase {
    const char* variety;
    std::function<void(const FrameTruth&)> check;
};

const FrameRangeCase kFrameCases[] = {
    {"tilt",
     [](const FrameTruth& t) {
         EXPECT_GE(std::fabs(t.tilt_deg), 12.f - 0.01f);
         EXPECT_LE(std::fabs(t.tilt_deg), 20.f + 0.01f);
     }},
    {"hair", [](const FrameTruth& t) { EXPECT_GE(t.eyes[0].traits.hair, 0.6f); }},
    {"glasses", [](const FrameTruth& t) { EXPECT_TRUE(t.eyes[1].traits.glasses); }},
    {"off-centre",
     [](const FrameTruth& t) {
         const float mid = 0.5f * (t.eyes[0].iris.x + t.eyes[1].iris.x);
         // Midpoint of the two irises at least 150 pixels from the frame's centre column.
         EXPECT_GE(std::fabs(mid - 0.5f * kFrameWidth), 150.f);
     }},
    {"bright-face",
     [](const FrameTruth& t) {
         for (const EyeTruth& e : t.eyes) {
             EXPECT_GE(e.traits.skin, 218.f);
             EXPECT_GE(e.upper_lid, 0.3f);
             EXPECT_GE(e.traits.brow_q, -0.2f);
         }
     }},
};

class SynthVarietyFrames : public testing::TestWithParam<FrameRangeCase> {};

TEST_P(SynthVarietyFrames, EveryFrameShowsTheTraitWithBothEyesInTheFrame) {
    const FrameRangeCase& c = GetParam();
    for (uint64_t seed = 20; seed < 23; ++seed) {
        SCOPED_TRACE(testing::Message() << c.variety << " seed " << seed);
        FrameParams p;
        p.person = 1;
        // out_chance 0 keeps both eyes inside the frame, and false below leaves the masks out.
        p.out_chance = 0.f;
        // Only eye 0 is given the variety, yet both eyes must record it, so the frame applies eye
        // 0's variety to the whole face.
        p.eye[0].variety = VarietyFromName(c.variety);
        const FrameSample f = RenderFrame(seed, 9, p, false);
        ASSERT_TRUE(f.truth.has_person);
        for (const EyeTruth& e : f.truth.eyes) {
            EXPECT_TRUE(e.has_eye);
            EXPECT_EQ(e.traits.variety, p.eye[0].variety);
        }
        c.check(f.truth);
    }
}

INSTANTIATE_TEST_SUITE_P(Traits, SynthVarietyFrames, testing::ValuesIn(kFrameCases),
                         CaseName<FrameRangeCase>);

TEST(SynthVariety, NamesRoundTripAndUnknownNamesAreRejected) {
    // Every variety's name maps back to its number.
    for (int v = 0; v < TOLVANE_SYNTH_VARIETY_COUNT; ++v)
        EXPECT_EQ(VarietyFromName(VarietyName(v)), v) << v;
    // Unknown names, the empty one included, give -1; an out-of-range number is named unknown.
    EXPECT_EQ(VarietyFromName("Wide"), -1);
    EXPECT_EQ(VarietyFromName(""), -1);
    EXPECT_STREQ(VarietyName(TOLVANE_SYNTH_VARIETY_COUNT), "unknown");
}

}  // namespace
