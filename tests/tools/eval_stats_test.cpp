// Accuracy figures of the evaluation tool on score sets with known answers.
#include "eval_stats.h"

#include <gtest/gtest.h>

using tolvane::eval::ComputeStats;

TEST(EvalStats, RatesAtTheThresholdCountScoresAtTheThresholdAsMatches) {
    const std::vector<float> genuine = {0.55f, 0.6f, 0.7f, 0.9f};
    const std::vector<float> impostor = {0.4f, 0.5f, 0.6f, 0.45f};
    // At 0.6 one genuine score (0.55) falls below and one impostor score (0.6) reaches it: 1/4
    // each, so a score equal to the threshold counts as a match.
    const auto s = ComputeStats(genuine, impostor, 0.6);
    EXPECT_DOUBLE_EQ(s.fnmr_at_threshold.value(), 0.25);
    EXPECT_DOUBLE_EQ(s.fmr_at_threshold.value(), 0.25);
}

TEST(EvalStats, SeparatedScoresHaveNoErrors) {
    const std::vector<float> genuine = {0.8f, 0.85f, 0.9f};
    const std::vector<float> impostor = {0.5f, 0.52f, 0.48f, 0.5f};
    // The lowest genuine score (0.8) is above the highest impostor score (0.52), so a threshold
    // between them makes no error: the EER and the FNMR at FMR 1e-4 are both 0.
    const auto s = ComputeStats(genuine, impostor, 0.6);
    EXPECT_DOUBLE_EQ(s.eer.value(), 0);
    EXPECT_DOUBLE_EQ(s.fnmr_at_fmr_1e4.value(), 0);
    EXPECT_NEAR(s.impostor_mean.value(), 0.5, 1e-6);
    // sd = sqrt(((0)^2 + 0.02^2 + 0.02^2 + 0) / 4) = 0.01414; p = 0.5: dof = 0.25 / 0.0002 = 1250.
    EXPECT_NEAR(s.impostor_sd.value(), 0.0141421, 1e-5);
    EXPECT_NEAR(s.dof.value(), 1250, 1);
}

// A rate over no pairs is no figure at all: 0 would read as a perfect result.
TEST(EvalStats, FiguresWithoutTheirPairsHaveNoValue) {
    // Which figures must exist for each score set: a rate needs its own pairs, the EER needs both
    // kinds, the impostor mean and sd need any impostor pair, and dof needs a nonzero spread.
    struct Row {
        const char* what;
        std::vector<float> genuine, impostor;
        bool fnmr, fmr, eer, impostor_figures, dof;
    } rows[] = {
        {"no pairs", {}, {}, false, false, false, false, false},
        {"no genuine pairs", {}, {0.5f, 0.52f}, false, true, false, true, true},
        {"no impostor pairs", {0.8f, 0.9f}, {}, true, false, false, false, false},
        {"one impostor pair: no spread", {0.8f}, {0.5f}, true, true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto s = ComputeStats(r.genuine, r.impostor, 0.6);
        EXPECT_EQ(s.fnmr_at_threshold.has_value(), r.fnmr);
        EXPECT_EQ(s.fmr_at_threshold.has_value(), r.fmr);
        EXPECT_EQ(s.eer.has_value(), r.eer);
        // FNMR at FMR 1e-4 needs the same pairs as the EER.
        EXPECT_EQ(s.fnmr_at_fmr_1e4.has_value(), r.eer);
        EXPECT_EQ(s.impostor_mean.has_value(), r.impostor_figures);
        EXPECT_EQ(s.impostor_sd.has_value(), r.impostor_figures);
        EXPECT_EQ(s.dof.has_value(), r.dof);
    }
}
