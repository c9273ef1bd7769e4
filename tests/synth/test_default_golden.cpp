// The default renders are pinned to stored digests: the stand-in camera's frames, the tests and
// the standard held-out sets depend on them, so no new option may move a single byte of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "synth.h"

namespace {

using namespace tolvane::synth;

// FNV-1a over the bytes of a matrix, row by row.
uint64_t Digest(const cv::Mat& m, uint64_t h = 1469598103934665603ull) {
    // Hashes cols*elemSize bytes of each row, so any padding at a row's end is left out. The h
    // argument chains several matrices, which makes their order part of the digest.
    for (int y = 0; y < m.rows; ++y) {
        const uint8_t* p = m.ptr<uint8_t>(y);
        for (size_t i = 0; i < m.cols * m.elemSize(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// Hashes each float's four bytes low byte first, so only bit-identical values match: 0 and -0
// differ, for instance.
uint64_t DigestFloats(std::initializer_list<float> values, uint64_t h) {
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k) h = (h ^ ((bits >> (8 * k)) & 0xFF)) * 1099511628211ull;
    }
    return h;
}

uint64_t DigestTruth(const EyeTruth& t, uint64_t h) {
    // The field order is part of the digest; reordering these fields changes every stored value.
    return DigestFloats({t.pupil.x, t.pupil.y, t.pupil.r, t.iris.x, t.iris.y, t.iris.r, t.upper_lid,
                         t.lower_lid, t.iris_mean, t.visible_share, t.eye_width,
                         static_cast<float>(t.glints_in_pupil), t.has_eye ? 1.f : 0.f},
                        h);
}

struct EyeCase {
    uint64_t seed;
    uint32_t identity;
    int eye;
    int negative;
    // A lid of 1 closes the eye, as in the third case.
    float upper_lid;  // kAuto: drawn
    uint64_t digest;
};

struct FrameCase {
    uint64_t seed;
    uint32_t identity;
    uint64_t digest;
};

const EyeCase kEyes[] = {
    {1, 1, 0, 0, kAuto, 0x86821758df725cbdull},
    {90000123, 60007, 1, 0, kAuto, 0x9fd24da82b27f011ull},
    {777, 31, 1, 0, 1.f, 0xd1962dea66d644f4ull},    // closed
    {4242, 0, 0, 1, kAuto, 0xf20f1000337f8f8aull},  // no eye
    {1000003, 12345, 0, 0, kAuto, 0x2a95e986dd446754ull},
};

const FrameCase kFrames[] = {{5, 2, 0x0df1a753d3d6cc5eull}, {1000017, 17, 0xcd40705058887210ull}};

TEST(SynthDefaultGolden, EyeImagesMasksAndTruthKeepTheirBytes) {
    for (const EyeCase& c : kEyes) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " identity " << c.identity);
        CaptureParams p;
        p.negative = c.negative;
        p.upper_lid = c.upper_lid;
        const EyeSample s = RenderEye(c.seed, c.identity, c.eye, p);
        // Image, then the three masks, then the truth, in this order.
        uint64_t h = Digest(s.image);
        h = Digest(s.truth.visible_mask, h);
        h = Digest(s.truth.pupil_mask, h);
        h = Digest(s.truth.reflection_mask, h);
        h = DigestTruth(s.truth, h);
        EXPECT_EQ(h, c.digest);
    }
}

TEST(SynthDefaultGolden, FramesAndTheirMasksKeepTheirBytes) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " identity " << c.identity);
        // Frames chain the image, two masks, then each eye's truth in turn.
        const FrameSample f = RenderFrame(c.seed, c.identity, FrameParams(), true);
        uint64_t h = Digest(f.image);
        h = Digest(f.truth.visible_mask, h);
        h = Digest(f.truth.reflection_mask, h);
        for (const EyeTruth& e : f.truth.eyes) h = DigestTruth(e, h);
        EXPECT_EQ(h, c.digest);
    }
}

}  // namespace
