// Comparisons per second of the step-by-step and the packed matcher, and a 1000-user search.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../../tests/iris/match_reference.h"
#include "../../tests/iris/template_builder.h"
#include "irisCompare.h"
#include "matchPacked.h"

namespace {

// A stored and a live template of one eye: the live code rotated by 2 point columns with 10 %
// of its bits flipped, lids hiding the outer rows of a quarter of the columns.
std::vector<uint8_t> MakeTemplate(std::mt19937& rng, const testing_iris::Grids* like) {
    testing_iris::Grids g;
    if (like) {
        // With a model, the code is the model turned by 2 point columns. Then roughly one bit in
        // ten is flipped, wherever rng() % 10 is 0.
        testing_iris::RotateCode(*like, g, 2);
        for (auto& row : g.code)
            for (auto& v : row)
                if (rng() % 10 == 0) v ^= 1;
    } else {
        // Without a model, the code is random.
        testing_iris::RandomCode(g, rng);
    }
    // The mask starts fully set. Rows 8 to APP_POINT_ROWS are then cleared over 64 consecutive
    // columns of 256, wrapping around. For example, from = 230 clears columns 230..255 and 0..37.
    g.FillMask(1);
    const int from = rng() % 256;
    for (int r = 8; r < APP_POINT_ROWS; ++r)
        for (int c = 0; c < 64; ++c) g.mask[r][(from + c) % 256] = 0;
    return testing_iris::MakePayload(g);
}

// Uses the fixed seed 5, so every benchmark compares the same two templates. They are built before
// the timed loop.
struct Pair {
    std::vector<uint8_t> a, b;
    Pair() {
        std::mt19937 rng(5);
        testing_iris::Grids g;
        testing_iris::RandomCode(g, rng);
        a = MakeTemplate(rng, nullptr);
        b = MakeTemplate(rng, &g);
    }
};

void BM_MatchReference(benchmark::State& state) {
    const Pair p;
    // The reference matcher is given the length 3624; the packed matchers take no length.
    for (auto _ : state) benchmark::DoNotOptimize(reference::Match(p.a.data(), p.b.data(), 3624));
    // One item per iteration, so the rate is comparisons per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchReference);

void RunPacked(benchmark::State& state, qzIrisAlg::match::CompareFn fn) {
    // A null function is reported as a skipped benchmark with this message instead of being timed.
    if (!fn) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    const Pair p;
    for (auto _ : state) benchmark::DoNotOptimize(fn(p.a.data(), p.b.data()));
    state.SetItemsProcessed(state.iterations());
}

void BM_MatchPackedGeneric(benchmark::State& s) { RunPacked(s, &qzIrisAlg::match::CompareGeneric); }
void BM_MatchPackedPopcnt(benchmark::State& s) { RunPacked(s, qzIrisAlg::match::ComparePopcnt()); }
void BM_MatchPackedAvx2(benchmark::State& s) { RunPacked(s, qzIrisAlg::match::CompareAvx2()); }
void BM_MatchPackedAvx512(benchmark::State& s) { RunPacked(s, qzIrisAlg::match::CompareAvx512()); }
void BM_MatchPackedBest(benchmark::State& s) { RunPacked(s, qzIrisAlg::match::BestCompare()); }
BENCHMARK(BM_MatchPackedGeneric);
BENCHMARK(BM_MatchPackedPopcnt);
BENCHMARK(BM_MatchPackedAvx2);
BENCHMARK(BM_MatchPackedAvx512);
BENCHMARK(BM_MatchPackedBest);

// A search: the live template against both eyes of 1000 stored users (2000 comparisons).
void BM_Search1000Users(benchmark::State& state) {
    std::mt19937 rng(6);
    std::vector<std::vector<uint8_t>> stored;
    // All 2000 stored templates and the live one come from random codes, so each comparison is
    // between unrelated templates.
    for (int i = 0; i < 2000; ++i) stored.push_back(MakeTemplate(rng, nullptr));
    const std::vector<uint8_t> live = MakeTemplate(rng, nullptr);
    qzIrisAlg::IrisCompare compare;
    // Init runs once, before any Run call, and outside the timing.
    compare.Init();
    for (auto _ : state) {
        float best = 0.f;
        for (const auto& t : stored) {
            float score = 0.f;
            compare.Run(t.data(), live.data(), 3624, &score);
            // Only the highest score is kept; best starts at 0.
            if (score > best) best = score;
        }
        benchmark::DoNotOptimize(best);
    }
    // Counts 2000 comparisons per iteration, so the rate is comparisons per second.
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_Search1000Users)->Unit(benchmark::kMillisecond);

}  // namespace
