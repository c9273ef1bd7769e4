// Accuracy figures: error rates at a threshold, equal error rate, impostor statistics.
#include "eval_stats.h"

#include <algorithm>
#include <cmath>

namespace tolvane::eval {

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

    s.fnmr_at_threshold = g.empty() ? 0 : 1.0 - ShareAtLeast(g, threshold);
    s.fmr_at_threshold = ShareAtLeast(im, threshold);

    // Sweep the thresholds over every distinct score: FNMR rises, FMR falls.
    std::vector<float> candidates = g;
    candidates.insert(candidates.end(), im.begin(), im.end());
    candidates.push_back(1.0001f);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    double best_gap = 2;
    s.fnmr_at_fmr_1e4 = 1;
    for (float t : candidates) {
        const double fnmr = g.empty() ? 0 : 1.0 - ShareAtLeast(g, t);
        const double fmr = ShareAtLeast(im, t);
        if (std::fabs(fnmr - fmr) < best_gap) {
            best_gap = std::fabs(fnmr - fmr);
            s.eer = (fnmr + fmr) / 2;
        }
        if (fmr <= 1e-4) s.fnmr_at_fmr_1e4 = std::min(s.fnmr_at_fmr_1e4, fnmr);
    }

    if (!im.empty()) {
        double sum = 0;
        for (float v : im) sum += v;
        s.impostor_mean = sum / static_cast<double>(im.size());
        double var = 0;
        for (float v : im) var += (v - s.impostor_mean) * (v - s.impostor_mean);
        s.impostor_sd = std::sqrt(var / static_cast<double>(im.size()));
        const double p = 1.0 - s.impostor_mean;
        s.dof = s.impostor_sd > 0 ? p * (1 - p) / (s.impostor_sd * s.impostor_sd) : 0;
    }
    return s;
}

}  // namespace tolvane::eval
