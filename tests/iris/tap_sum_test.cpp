// The vector builds of the tap sum against the plain one, bit for bit, on sizes that exercise
// every tail.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tapSum.h"

namespace taps = qzIrisAlg::taps;

namespace {

template <typename Fn>
struct TapBuild {
    const char* name;
    Fn fn;
};

template <typename Fn>
std::vector<TapBuild<Fn>> VectorBuilds(Fn avx2, Fn avx512) {
    std::vector<TapBuild<Fn>> builds;
    if (avx2) builds.push_back({"avx2", avx2});
    if (avx512) builds.push_back({"avx512", avx512});
    return builds;
}

// Every vector build against the plain one on random taps, to the bit, with one value past the
// outputs to show that nothing is written beyond them.
template <typename In, typename Out, typename Fn>
void ExpectVectorBuildsEqualPlain(Fn plain, const std::vector<TapBuild<Fn>>& builds) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> value(-300.f, 300.f);
    std::vector<In> source(4096);
    for (In& v : source) v = value(rng);
    const int widths[] = {1, 4, 7, 8, 13, 16, 17, 31, 64, 65, 127, 256};
    const int counts[] = {0, 1, 7, 13, 127, 585};
    for (const auto& build : builds) {
        for (int width : widths) {
            for (int count : counts) {
                SCOPED_TRACE(testing::Message()
                             << build.name << ": width " << width << ", " << count << " taps");
                std::vector<int> offsets(count);
                std::vector<float> weights(count);
                for (int t = 0; t < count; ++t) {
                    offsets[t] = static_cast<int>(rng() % (source.size() - 1 - width));
                    weights[t] = value(rng) / 300.f;
                }
                std::vector<Out> expected(width + 1, 5), actual(width + 1, 5);
                plain(source.data(), offsets.data(), weights.data(), count, width, expected.data());
                build.fn(source.data(), offsets.data(), weights.data(), count, width,
                         actual.data());
                ASSERT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(Out) * (width + 1)),
                          0);
            }
        }
    }
}

}  // namespace

TEST(TapSum, VectorBuildsEqualThePlainSumToTheBit) {
    ExpectVectorBuildsEqualPlain<float, float>(
        &taps::TapSumPortable, VectorBuilds(taps::TapSumAvx2(), taps::TapSumAvx512()));
    ExpectVectorBuildsEqualPlain<double, double>(
        &taps::WideTapSumPortable, VectorBuilds(taps::WideTapSumAvx2(), taps::WideTapSumAvx512()));
    EXPECT_NE(taps::BestWideTapSum(), nullptr);
}

TEST(TapSum, RoundsAfterEveryProductAndAddition) {
    // Two taps over 17 outputs (a full vector and a tail in every build). In order and rounded
    // after each step, 1 + 2^-24 + 2^-24 stays 1 (summed the other way round it would be
    // 1 + 2^-23); and -(1 + 2^-11) + (1 + 2^-12)^2 is 0 (fused, it would be 2^-24).
    struct Row {
        const char* name;
        float s0, w1, s1, w2, s2, expected;
    };
    const float tiny = 1.f / 16777216.f;    // 2^-24
    const float near = 1.f + 1.f / 4096.f;  // 1 + 2^-12
    const Row rows[] = {
        {"in order", 1.f, 1.f, tiny, 1.f, tiny, 1.f},
        {"not fused", -(1.f + 1.f / 2048.f), near, near, 0.f, 0.f, 0.f},
    };
    auto builds = VectorBuilds(taps::TapSumAvx2(), taps::TapSumAvx512());
    builds.push_back({"plain", &taps::TapSumPortable});
    constexpr int kWidth = 17;
    for (const Row& row : rows) {
        std::vector<float> source(3 * 32);
        for (int x = 0; x < kWidth; ++x) {
            source[x] = row.s0;
            source[32 + x] = row.s1;
            source[64 + x] = row.s2;
        }
        const int offsets[3] = {0, 32, 64};
        const float weights[3] = {1.f, row.w1, row.w2};
        for (const auto& build : builds) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << build.name);
            float out[kWidth];
            build.fn(source.data(), offsets, weights, 3, kWidth, out);
            for (float v : out) ASSERT_EQ(v, row.expected);
        }
    }
    EXPECT_NE(taps::BestTapSum(), nullptr);
}
