// Accuracy figures of a set of genuine and impostor scores at the decision threshold.
#pragma once

#include <vector>

namespace tolvane::eval {

struct ScoreStats {
    double fnmr_at_threshold = 0;  // genuine pairs scoring below the threshold
    double fmr_at_threshold = 0;   // impostor pairs scoring at or above it
    double eer = 0;
    double fnmr_at_fmr_1e4 = 0;
    double impostor_mean = 0;
    double impostor_sd = 0;
    double dof = 0;  // p (1 - p) / sd^2 with p the mean Hamming distance 1 - mean score
};

// A pair counts as a match when its score is at least threshold.
ScoreStats ComputeStats(const std::vector<float>& genuine, const std::vector<float>& impostor,
                        double threshold);

// Share of scores at or above t; scores must be sorted ascending.
double ShareAtLeast(const std::vector<float>& sorted, double t);

}  // namespace tolvane::eval
