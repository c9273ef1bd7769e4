// Score histogram (genuine and impostor on one axis) and DET curve (log-log error rates).
#include "eval_plots.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "eval_stats.h"

namespace tolvane::eval {

namespace {
constexpr int kWidth = 800;
constexpr int kHeight = 500;
constexpr int kMargin = 60;
// OpenCV orders channels blue, green, red.
const cv::Scalar kGenuineColour(40, 160, 40);
const cv::Scalar kImpostorColour(40, 40, 200);
const cv::Scalar kInk(30, 30, 30);

void Label(cv::Mat& img, const std::string& text, cv::Point at, double scale = 0.5) {
    cv::putText(img, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, kInk, 1, cv::LINE_AA);
}

// Bins assumes scores in 0 to 1: score s goes to bin floor(s * count), clamped. Example: with 100
// bins, 1.0 lands in 99 and a negative score in 0. Each bin holds a share of the scores, all zero
// when there are none.
std::vector<double> Bins(const std::vector<float>& scores, int count) {
    std::vector<double> bins(count, 0.0);
    for (float s : scores) {
        const int b = std::clamp(static_cast<int>(s * count), 0, count - 1);
        bins[b] += 1;
    }
    for (double& b : bins) b = scores.empty() ? 0 : b / static_cast<double>(scores.size());
    return bins;
}
}  // namespace

bool WriteHistogram(const std::string& path, const std::vector<float>& genuine,
                    const std::vector<float>& impostor, double threshold) {
    constexpr int kBins = 100;
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    const std::vector<double> g = Bins(genuine, kBins);
    const std::vector<double> im = Bins(impostor, kBins);
    // Both series share one scale, their largest share. When both are empty, top is 0 and every
    // bar sits on the baseline.
    const double top =
        std::max(*std::max_element(g.begin(), g.end()), *std::max_element(im.begin(), im.end()));
    const int plot_w = kWidth - 2 * kMargin;
    const int plot_h = kHeight - 2 * kMargin;
    auto x_of = [&](double s) { return kMargin + static_cast<int>(s * plot_w); };
    auto y_of = [&](double share) {
        return kHeight - kMargin - static_cast<int>(top > 0 ? share / top * plot_h : 0);
    };
    for (int b = 0; b < kBins; ++b) {
        const int x0 = x_of(static_cast<double>(b) / kBins);
        // The -1 leaves a one-pixel gap between neighbouring bins.
        const int x1 = x_of(static_cast<double>(b + 1) / kBins) - 1;
        // Impostor bars are filled first and genuine outlines drawn over them, so both stay
        // visible where they overlap.
        cv::rectangle(img, cv::Point(x0, y_of(im[b])), cv::Point(x1, kHeight - kMargin),
                      kImpostorColour, cv::FILLED);
        cv::rectangle(img, cv::Point(x0, y_of(g[b])), cv::Point(x1, kHeight - kMargin),
                      kGenuineColour, 1);
    }
    // Thresholds outside 0 to 1 put the line outside the frame.
    cv::line(img, cv::Point(x_of(threshold), kMargin),
             cv::Point(x_of(threshold), kHeight - kMargin), kInk, 1);
    cv::rectangle(img, cv::Point(kMargin, kMargin), cv::Point(kWidth - kMargin, kHeight - kMargin),
                  kInk, 1);
    for (int t = 0; t <= 10; ++t) {
        Label(img, cv::format("%.1f", t / 10.0),
              cv::Point(x_of(t / 10.0) - 10, kHeight - kMargin + 20));
    }
    Label(img, "score (genuine: outline, impostor: filled, line: threshold)",
          cv::Point(kMargin, kHeight - 15));
    Label(img, cv::format("share per bin, top %.3f", top), cv::Point(kMargin, kMargin - 15));
    return cv::imwrite(path, img);
}

bool WriteDetCurve(const std::string& path, const std::vector<float>& genuine,
                   const std::vector<float>& impostor) {
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    std::vector<float> g = genuine;
    std::vector<float> im = impostor;
    std::sort(g.begin(), g.end());
    std::sort(im.begin(), im.end());
    const int plot_w = kWidth - 2 * kMargin;
    const int plot_h = kHeight - 2 * kMargin;
    // Both axes are log10 of the error rate from 1e-6 to 1.
    auto x_of = [&](double fmr) {
        // Rates below 1e-6, including 0, are clamped to the left edge. Example: fmr 1e-3 gives l =
        // -3, half of the 680-pixel width, so x = 60 + 340 = 400.
        const double l = std::log10(std::max(fmr, 1e-6));
        return kMargin + static_cast<int>((l + 6) / 6 * plot_w);
    };
    auto y_of = [&](double fnmr) {
        const double l = std::log10(std::max(fnmr, 1e-6));
        // Subtracted from the bottom, so a higher FNMR is drawn higher.
        return kHeight - kMargin - static_cast<int>((l + 6) / 6 * plot_h);
    };
    cv::Point previous(-1, -1);
    // Samples 1001 thresholds from 0 to 1 in steps of 0.001 and joins successive points; FNMR is
    // the share of genuine scores below t.
    for (int step = 0; step <= 1000; ++step) {
        const double t = step / 1000.0;
        // No genuine scores gives FNMR 0, drawn on the bottom edge.
        const double fnmr = g.empty() ? 0 : 1.0 - ShareAtLeast(g, t);
        const double fmr = ShareAtLeast(im, t);
        const cv::Point p(x_of(fmr), y_of(fnmr));
        // The first point only sets previous, since its x starts at -1.
        if (previous.x >= 0) cv::line(img, previous, p, kImpostorColour, 2, cv::LINE_AA);
        previous = p;
    }
    cv::rectangle(img, cv::Point(kMargin, kMargin), cv::Point(kWidth - kMargin, kHeight - kMargin),
                  kInk, 1);
    for (int e = -6; e <= 0; ++e) {
        Label(img, cv::format("1e%d", e),
              cv::Point(x_of(std::pow(10.0, e)) - 15, kHeight - kMargin + 20));
        Label(img, cv::format("1e%d", e), cv::Point(5, y_of(std::pow(10.0, e)) + 5));
    }
    Label(img, "false match rate", cv::Point(kWidth / 2 - 60, kHeight - 15));
    Label(img, "false non-match rate (DET)", cv::Point(kMargin, kMargin - 15));
    return cv::imwrite(path, img);
}

}  // namespace tolvane::eval
