// Accuracy figures: error rates at a threshold, equal error rate, impostor statistics.
#include "eval_stats.h"

#include <algorithm>
#include <cmath>

namespace tolvane::eval {

// Needs ascending input: lower_bound finds the first value not below t. Example: {0.2, 0.5, 0.5,
// 0.9} at t 0.5 gives 3/4. Empty input gives 0.
double ShareAtLeast(const std::vector<float>& sorted, double t) {
    if (sorted.empty()) return 0;
    const auto first =
        std::lower_bound(sorted.begin(), sorted.end(), t, [](float v, double x) { return v < x; });
    return static_cast<double>(sorted.end() - first) / static_cast<double>(sorted.size());
}

ScoreStats ComputeStats(const std::vector<float>& genuine, const std::vector<float>& impostor,
                        double threshold) {
    ScoreStats s;
    std::vector<float> g = genuine;
    std::vector<float> im = impostor;
    std::sort(g.begin(), g.end());
    std::sort(im.begin(), im.end());

    // Empty lists leave the ScoreStats defaults in place.
    if (!g.empty()) s.fnmr_at_threshold = 1.0 - ShareAtLeast(g, threshold);
    if (!im.empty()) s.fmr_at_threshold = ShareAtLeast(im, threshold);

    if (!g.empty() && !im.empty()) {
        // Sweep the thresholds over every distinct score: FNMR rises, FMR falls.
        std::vector<float> candidates = g;
        candidates.insert(candidates.end(), im.begin(), im.end());
        // A threshold above every score in 0 to 1 is also tried, where FMR is 0 and FNMR is 1.
        candidates.push_back(1.0001f);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // 2 exceeds any possible gap, so the first candidate always sets eer; with the strict
        // test, ties keep the lower threshold.
        double best_gap = 2;
        double eer = 0;
        double fnmr_at_fmr_1e4 = 1;
        for (float t : candidates) {
            const double fnmr = 1.0 - ShareAtLeast(g, t);
            const double fmr = ShareAtLeast(im, t);
            if (std::fabs(fnmr - fmr) < best_gap) {
                best_gap = std::fabs(fnmr - fmr);
                eer = (fnmr + fmr) / 2;
            }
            // The lowest FNMR among thresholds whose FMR is at most 1e-4.
            if (fmr <= 1e-4) fnmr_at_fmr_1e4 = std::min(fnmr_at_fmr_1e4, fnmr);
        }
        s.eer = eer;
        s.fnmr_at_fmr_1e4 = fnmr_at_fmr_1e4;
    }

    if (!im.empty()) {
        double sum = 0;
        for (float v : im) sum += v;
        const double mean = sum / static_cast<double>(im.size());
        double var = 0;
        for (float v : im) var += (v - mean) * (v - mean);
        // Population deviation: the sum is divided by n, not n - 1.
        const double sd = std::sqrt(var / static_cast<double>(im.size()));
        s.impostor_mean = mean;
        s.impostor_sd = sd;
        const double p = 1.0 - mean;
        // Example: mean 0.5 and sd 0.05 give p = 0.5 and 0.25 / 0.0025 = 100. With sd 0 the
        // default is kept.
        if (sd > 0) s.dof = p * (1 - p) / (sd * sd);
    }
    return s;
}

}  // namespace tolvane::eval
