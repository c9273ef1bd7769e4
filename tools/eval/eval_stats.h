// Accuracy figures of a set of genuine and impostor scores at the decision threshold.
#pragma once

#include <optional>
#include <vector>

namespace tolvane::eval {

// A figure without the pairs it is computed from has no value (and is printed as null).
struct ScoreStats {
    std::optional<double> fnmr_at_threshold;  // genuine pairs scoring below the threshold
    std::optional<double> fmr_at_threshold;   // impostor pairs scoring at or above it
    std::optional<double> eer;                // needs genuine and impostor pairs
    std::optional<double> fnmr_at_fmr_1e4;    // the same
    std::optional<double> impostor_mean;
    std::optional<double> impostor_sd;
    // p (1 - p) / sd^2 with p the mean Hamming distance 1 - mean score; none when sd is 0.
    std::optional<double> dof;
};

// A pair counts as a match when its score is at least threshold.
ScoreStats ComputeStats(const std::vector<float>& genuine, const std::vector<float>& impostor,
                        double threshold);

// Share of scores at or above t; scores must be sorted ascending.
double ShareAtLeast(const std::vector<float>& sorted, double t);

}  // namespace tolvane::eval
