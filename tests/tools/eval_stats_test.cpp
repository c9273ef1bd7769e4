// Accuracy figures of the evaluation tool on score sets with known answers.
#include "eval_stats.h"

#include <gtest/gtest.h>

using tolvane::eval::ComputeStats;

TEST(EvalStats, RatesAtTheThresholdCountScoresAtTheThresholdAsMatches) {
    const std::vector<float> genuine = {0.55f, 0.6f, 0.7f, 0.9f};
    const std::vector<float> impostor = {0.4f, 0.5f, 0.6f, 0.45f};
    const auto s = ComputeStats(genuine, impostor, 0.6);
    EXPECT_DOUBLE_EQ(s.fnmr_at_threshold, 0.25);
    EXPECT_DOUBLE_EQ(s.fmr_at_threshold, 0.25);
}

TEST(EvalStats, SeparatedScoresHaveNoErrors) {
    const std::vector<float> genuine = {0.8f, 0.85f, 0.9f};
    const std::vector<float> impostor = {0.5f, 0.52f, 0.48f, 0.5f};
    const auto s = ComputeStats(genuine, impostor, 0.6);
    EXPECT_DOUBLE_EQ(s.eer, 0);
    EXPECT_DOUBLE_EQ(s.fnmr_at_fmr_1e4, 0);
    EXPECT_NEAR(s.impostor_mean, 0.5, 1e-6);
    // sd = sqrt(((0)^2 + 0.02^2 + 0.02^2 + 0) / 4) = 0.01414; p = 0.5: dof = 0.25 / 0.0002 = 1250.
    EXPECT_NEAR(s.impostor_sd, 0.0141421, 1e-5);
    EXPECT_NEAR(s.dof, 1250, 1);
}

TEST(EvalStats, EmptySetsGiveZeros) {
    const auto s = ComputeStats({}, {}, 0.6);
    EXPECT_EQ(s.fnmr_at_threshold, 0);
    EXPECT_EQ(s.fmr_at_threshold, 0);
    EXPECT_EQ(s.dof, 0);
}
