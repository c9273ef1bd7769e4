// Template matcher: the packed production matcher against the step-by-step reference,
// and the score's defined cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "irisCompare.h"
#include "matchCg.h"
#include "matchPacked.h"
#include "match_reference.h"
#include "template_builder.h"

using qzIrisAlg::MatchCg;
using testing_iris::Grids;
using testing_iris::MakePayload;

namespace {

// The score starts at -1, outside the 0..1 range a match gives, so a run that never writes it
// fails the comparisons. A len of 3624 is the size of the payloads built here.
float Production(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int len = 3624) {
    float score = -1.f;
    MatchCg::Run(a.data(), b.data(), len, &score);
    return score;
}

// Comparing bit patterns demands bit-identical scores, stricter than float ==, which counts 0 and
// -0 as equal.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct Build {
    const char* name;
    qzIrisAlg::match::CompareFn fn;
};

// Every build of the packed matcher this processor runs.
std::vector<Build> AvailableBuilds() {
    // The generic build is always tested; each other build joins only when its getter returns a
    // non-null function on this processor.
    std::vector<Build> k{{"generic", &qzIrisAlg::match::CompareGeneric}};
    if (auto f = qzIrisAlg::match::ComparePopcnt()) k.push_back({"popcnt", f});
    if (auto f = qzIrisAlg::match::CompareAvx2()) k.push_back({"avx2", f});
    if (auto f = qzIrisAlg::match::CompareAvx512()) k.push_back({"avx512", f});
    return k;
}

// Masks from empty through sparse to full, with eyelid-like occlusions.
void RandomMask(Grids& g, std::mt19937& rng) {
    // kind picks a density: 0 gives an empty mask, 6 a full one, and 7 a nearly full one with lids
    // cut out below.
    const int kind = rng() % 8;
    std::uniform_real_distribution<double> uni(0, 1);
    const double density[] = {0.0, 0.002, 0.02, 0.3, 0.5, 0.9, 1.0, 0.97};
    for (int r = 0; r < APP_POINT_ROWS; ++r)
        for (int c = 0; c < APP_POINT_COLS; ++c) g.mask[r][c] = uni(rng) < density[kind];
    if (kind == 7) {  // lids: two arcs of point columns hidden on the outer rows
        // from is 0..255, span 20..119, rows 0..11 counted up from the last row. Columns wrap at
        // 256, so from 250 with span 20 hides 250..255 and 0..13.
        const int from = rng() % 256, span = 20 + rng() % 100, rows = rng() % 12;
        for (int r = APP_POINT_ROWS - rows; r < APP_POINT_ROWS; ++r)
            for (int c = 0; c < span; ++c) g.mask[r][(from + c) % 256] = 0;
    }
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng) {
    std::vector<uint8_t> p(FEATURE_PAYLOAD_LEN);
    for (auto& v : p) v = static_cast<uint8_t>(rng());
    return p;
}

// A random pair: raw random payloads, or a rotated, noisy copy of one code.
void RandomPair(std::mt19937& rng, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
    // One pair in four is raw random bytes; b is then either other random bytes or an exact copy
    // of a.
    if (rng() % 4 == 0) {
        a = RandomBytes(rng);
        b = rng() % 2 ? RandomBytes(rng) : a;
        // The payload begins with the mask, which the reference unpacks first, so 0xff over those
        // bytes sets every mask value of b.
        if (rng() % 2) std::memset(b.data(), 0xff, FEATURE_MASK_LEN);
        return;
    }
    Grids ga, gb;
    testing_iris::RandomCode(ga, rng);
    // rng() % 15 - 7 gives shifts from -7 to +7, some past the matcher's reach.
    testing_iris::RotateCode(ga, gb, static_cast<int>(rng() % 15) - 7);
    const double flips[] = {0.0, 0.01, 0.2, 0.5};
    // A flip rate of 0.5 leaves b's code unrelated to a's; 0 keeps it an exact rotated copy.
    const double flip = flips[rng() % 4];
    std::uniform_real_distribution<double> uni(0, 1);
    for (auto& row : gb.code)
        for (auto& v : row)
            if (uni(rng) < flip) v ^= 1;
    RandomMask(ga, rng);
    // One pair in three shares a's mask, so the common mask equals each mask.
    if (rng() % 3 == 0)
        std::memcpy(gb.mask, ga.mask, sizeof ga.mask);
    else
        RandomMask(gb, rng);
    a = MakePayload(ga);
    b = MakePayload(gb);
}

class MatchRandomPairs : public ::testing::TestWithParam<int> {};

}  // namespace

// 10 seeds x 1000 pairs: every build and the entry point agree with the reference to
// the bit.
TEST_P(MatchRandomPairs, PackedEqualsReference) {
    // Each parameter 0..9 gives its own seed, and thus different pairs.
    std::mt19937 rng(1000 + GetParam());
    const std::vector<Build> builds = AvailableBuilds();
    std::vector<uint8_t> a, b;
    for (int n = 0; n < 1000; ++n) {
        RandomPair(rng, a, b);
        const float expected = reference::Match(a.data(), b.data(), 3624);
        // The entry point and then each available build must equal the reference's bits for every
        // pair.
        ASSERT_EQ(Bits(Production(a, b)), Bits(expected)) << "pair " << n;
        for (const Build& k : builds) {
            ASSERT_EQ(Bits(k.fn(a.data(), b.data())), Bits(expected)) << k.name << " pair " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MatchRandomPairs, ::testing::Range(0, 10));

TEST(Match, SelfMatchIsOne) {
    std::mt19937 rng(7);
    for (int n = 0; n < 20; ++n) {
        Grids g;
        testing_iris::RandomCode(g, rng);
        RandomMask(g, rng);
        // At least one mask point is set, so the union is never zero, even when kind 0 left the
        // mask empty. Identical payloads then give H = 0 at window 7 and F = 1.
        g.mask[n % 12][n] = 1;
        const auto p = MakePayload(g);
        EXPECT_EQ(Production(p, p), 1.0f) << n;
    }
}

TEST(Match, EmptyOrDisjointMasksScoreZero) {
    std::mt19937 rng(8);
    Grids a, b;
    testing_iris::RandomCode(a, rng);
    b = a;
    EXPECT_EQ(Production(MakePayload(a), MakePayload(b)), 0.f);
    // On row 0, a has the odd columns and b the even ones, so nAB = 0 while the union is 256,
    // giving F = 0 and a score of 0.
    for (int c = 0; c < 256; ++c) {
        a.mask[0][c] = c % 2;
        b.mask[0][c] = 1 - c % 2;
    }
    EXPECT_EQ(Production(MakePayload(a), MakePayload(b)), 0.f);
}

TEST(Match, OverlapFactor) {
    struct Row {
        int aFrom, aTo, bFrom, bTo;  // point columns of the two masks, every row
        float score;                 // identical codes
    };
    // Worked first row: the common columns are 96..159 (64), the union is 256 and r = 0.25, so F =
    // 0.5. With identical codes H = 0, so the score equals F. The last row also shares 64 of 256
    // columns.
    const Row rows[] = {
        {0, 160, 96, 256, 0.5f},  // r = 64 / 256 = 0.25: F = 0.5
        {0, 192, 64, 256, 1.0f},  // r = 0.5: F = 1
        {0, 256, 0, 192, 1.0f},   // r = 0.75
        {0, 128, 64, 256, 2.f * (64.f / 256.f)},
    };
    std::mt19937 rng(9);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << row.aFrom << ".." << row.aTo << " with " << row.bFrom << ".." << row.bTo);
        Grids a;
        testing_iris::RandomCode(a, rng);
        Grids b = a;
        for (int r = 0; r < APP_POINT_ROWS; ++r)
            for (int c = 0; c < APP_POINT_COLS; ++c) {
                a.mask[r][c] = c >= row.aFrom && c < row.aTo;
                b.mask[r][c] = c >= row.bFrom && c < row.bTo;
            }
        EXPECT_EQ(Production(MakePayload(a), MakePayload(b)), row.score);
    }
}

TEST(Match, RotationsUpToFiveFound) {
    std::mt19937 rng(10);
    Grids a;
    testing_iris::RandomCode(a, rng);
    a.FillMask(1);
    // The reference tries windows 2..12 of a against window 7 of b, offsets -5..+5. Shifts of 6 to
    // 8 either way fall outside, and a random code then scores below 0.7.
    for (int s = -8; s <= 8; ++s) {
        SCOPED_TRACE(s);
        Grids b = a;
        testing_iris::RotateCode(a, b, s);
        const auto pa = MakePayload(a), pb = MakePayload(b);
        const float score = Production(pa, pb);
        if (s >= -MATCH_SHIFT_MAX && s <= MATCH_SHIFT_MAX)
            EXPECT_EQ(score, 1.0f);
        else
            EXPECT_LT(score, 0.7f);
        EXPECT_EQ(Bits(score), Bits(reference::Match(pa.data(), pb.data(), 3624)));
    }
}

TEST(Match, OppositeAndHalfDifferentCodes) {
    Grids a, b;
    a.FillMask(1);
    b.FillMask(1);
    std::memset(a.code, 1, sizeof a.code);
    // Every value of a differs from b's, so each window has d = K, H = 1 and the score is 0.
    EXPECT_EQ(Production(MakePayload(a), MakePayload(b)), 0.f);
    std::memset(a.code, 0, sizeof a.code);
    std::memset(a.code, 1, sizeof a.code / 2);  // kernels 0..3 all ones, 4..7 all zeros
    // Now half the code rows differ in every window, so d = K / 2, H = 0.5 and, with full masks, F
    // = 1.
    EXPECT_EQ(Production(MakePayload(a), MakePayload(b)), 0.5f);
}

TEST(Match, LengthIgnoredAndOnlyPayloadRead) {
    std::mt19937 rng(11);
    std::vector<uint8_t> a, b;
    RandomPair(rng, a, b);
    std::memset(a.data(), 0xff, FEATURE_MASK_LEN);
    std::memset(b.data(), 0xff, FEATURE_MASK_LEN);
    // Exactly 3624 bytes each: the address sanitizer catches any read beyond.
    const float base = Production(a, b);
    // The reference ignores its length, and so must the matcher: zero, negative and huge lengths
    // give the base score's bits.
    for (int len : {0, -1, 3624, 1000000}) EXPECT_EQ(Bits(Production(a, b, len)), Bits(base));

    qzIrisAlg::IrisCompare compare;
    EXPECT_EQ(compare.Init(), 0);
    float score = -1.f;
    // The IrisCompare entry point must give the same bits as MatchCg::Run.
    EXPECT_EQ(compare.Run(a.data(), b.data(), 3624, &score), 0);
    EXPECT_EQ(Bits(score), Bits(base));
}

TEST(Match, RotationFoundEitherWay) {
    std::mt19937 rng(12);
    Grids a, b;
    testing_iris::RandomCode(a, rng);
    testing_iris::RotateCode(a, b, 3);
    a.FillMask(1);
    b.FillMask(1);
    EXPECT_EQ(Production(MakePayload(a), MakePayload(b)), 1.0f);  // a rotated by +3 matches
    // A shift of 3 lies within reach in both orders, so either argument order scores 1.
    EXPECT_EQ(Production(MakePayload(b), MakePayload(a)), 1.0f);  // and b by -3
}

TEST(Match, BitToBinaryByte) {
    const uint8_t src[2] = {0x01, 0xA4};
    uint8_t dst[17];
    std::memset(dst, 9, sizeof dst);
    MatchCg::BitToBinaryByte(src, dst, 0);
    // Counts of 0 and -3 write nothing, so dst[0] keeps its 9.
    MatchCg::BitToBinaryByte(src, dst, -3);
    EXPECT_EQ(dst[0], 9);
    MatchCg::BitToBinaryByte(src, dst, 2);
    // Two bytes unpack lowest bit first into 16 values: 0x01 gives 1 then zeros, and 0xA4 has bits
    // 2, 5 and 7 set. dst[16] keeps 9, showing nothing past 16 values is written.
    const uint8_t expected[17] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 9};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);
}
