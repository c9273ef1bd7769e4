// tolvane-locate-eval: how close the segmentation driver's pupil and iris circles come to the
// truth of a synthetic data set. Runs the driver's localisation as the engine does (mode 0, the
// engine's quality threshold) on every open-eye image of labels.csv and prints one JSON line:
//   tolvane-locate-eval DATASET_DIR [--threads N] [--out FILE.csv]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "iris_locate.h"
#include "iris_recognition_wrap.h"
#include "locate_stats.h"

using namespace tolvane::locate;

namespace {

// Command-line settings: dir stays empty until the first positional argument, and threads counts
// the calling thread as one of the workers.
struct Options {
    std::string dir;
    std::string out;
    int threads = 4;
};

// Accepts one positional data set folder plus --threads and --out, each followed by its value. A
// second positional argument, an unknown option or an option left without a value makes it return
// false. For example, "--threads 0", "--threads 8x" and "--threads 300" are all refused, while
// --out takes any string.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--threads" || a == "--out") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--out") {
                o.out = v;
                continue;
            }
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // strtol stops at the first non-digit, so any character left at end marks trailing
            // text.
            if (v.empty() || *end != '\0' || n < 1 || n > 256) return false;
            o.threads = static_cast<int>(n);
        } else if (o.dir.empty() && !a.empty() && a[0] != '-') {
            o.dir = a;
        } else {
            return false;
        }
    }
    return !o.dir.empty();
}

// One slot per open-eye row, written only by the worker that took that row's index; the circle
// fields keep their defaults when the driver found none.
struct ImageResult {
    Outcome outcome;
    int quality = 0;
    bool pupil_exact = false;  // the refined pupil circle itself, not a fit to its contour
    Circle pupil, iris;        // the driver's final circles, eye-image pixels
};

Circle ToCircle(const qzIrisAlg::LocatedCircle& c) { return {c.x, c.y, c.r}; }

// Runs the driver on one image; an empty string, or why the image could not be read.
std::string Locate(const qzIrisAlg::IrisLocator& locator, const std::string& path,
                   const LabelRow& truth, ImageResult& r) {
    const cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return "cannot read image " + path;
    // The driver reads grey.data as one dense buffer of IRIS_IMG_WIDTH by IRIS_IMG_HEIGHT bytes,
    // so the size must match and the rows must lie back to back.
    if (grey.cols != IRIS_IMG_WIDTH || grey.rows != IRIS_IMG_HEIGHT || !grey.isContinuous())
        return "image " + path + " is not a 640 x 480 eye image";
    const qzIrisAlg::IrisLocation found = locator.Locate(grey.data);
    r.outcome.result = found.result;
    r.quality = found.quality;
    // Without circles, only the result and quality are recorded; has_circles stays false, and the
    // errors and pupil_exact keep their defaults.
    if (!found.has_circles) return "";
    r.pupil_exact = found.pupil_exact;
    r.pupil = ToCircle(found.pupil);
    r.iris = ToCircle(found.iris);
    r.outcome.has_circles = true;
    r.outcome.errors = CompareCircles(truth, r.pupil, r.iris);
    return "";
}

// Writes one line per open-eye row, in label order, matching results to rows by index; the caller
// passes the two vectors at equal length.
bool WriteRows(const std::string& file, const std::vector<LabelRow>& rows,
               const std::vector<ImageResult>& results) {
    std::ofstream out(file, std::ios::binary);
    out << "path,result,quality,pupil_x,pupil_y,pupil_r,iris_x,iris_y,iris_r,pupil_centre_err,"
           "pupil_r_diff,iris_centre_err,iris_r_diff,pupil_exact\n";
    char buf[512];
    for (size_t i = 0; i < rows.size(); ++i) {
        const ImageResult& r = results[i];
        out << rows[i].path << ',' << r.outcome.result << ',' << r.quality;
        if (r.outcome.has_circles) {
            const LocateErrors& e = r.outcome.errors;
            // Circle coordinates are rounded to whole pixels and the errors kept to three
            // decimals; pupil_exact is written as 1 or 0.
            std::snprintf(buf, sizeof(buf), ",%.0f,%.0f,%.0f,%.0f,%.0f,%.0f,%.3f,%.3f,%.3f,%.3f,%d",
                          r.pupil.x, r.pupil.y, r.pupil.r, r.iris.x, r.iris.y, r.iris.r,
                          e.pupil_centre, e.pupil_radius, e.iris_centre, e.iris_radius,
                          r.pupil_exact ? 1 : 0);
            out << buf << '\n';
        } else {
            // Eleven empty cells keep every line at the header's fourteen columns.
            out << ",,,,,,,,,,,\n";
        }
    }
    out.close();
    // The stream's state after close is false when the file could not be opened or any write
    // failed.
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Usage errors exit with 2, every other failure with 1.
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tolvane-locate-eval DATASET_DIR [--threads N] [--out FILE.csv]\n");
        return 2;
    }
    const std::string labels_path = o.dir + "/labels.csv";
    std::ifstream labels(labels_path);
    if (!labels) {
        std::fprintf(stderr, "tolvane-locate-eval: cannot read %s\n", labels_path.c_str());
        return 1;
    }
    std::vector<LabelRow> all;
    const std::string why = ReadLabels(labels, all);
    if (!why.empty()) {
        std::fprintf(stderr, "tolvane-locate-eval: %s: %s\n", labels_path.c_str(), why.c_str());
        return 1;
    }
    std::vector<LabelRow> rows;
    // Only rows with an eye that is not closed are measured; results and failures below are
    // indexed by this filtered list.
    for (const LabelRow& r : all)
        if (r.open) rows.push_back(r);

    // The engine's own threads stay at one each; the images are spread over the workers.
    cv::setNumThreads(1);
    // One locator serves every worker through its const Locate.
    qzIrisAlg::IrisLocator locator;
    if (!locator.Init()) {
        std::fprintf(stderr, "tolvane-locate-eval: the segmentation driver did not start\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<ImageResult> results(rows.size());
    std::vector<std::string> failures(rows.size());
    // Each next++ hands out a distinct index, so every row is located exactly once and no two
    // threads write the same slot of results or failures.
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < rows.size(); i = next++)
            failures[i] = Locate(locator, o.dir + "/" + rows[i].path, rows[i], results[i]);
    };
    std::vector<std::thread> pool;
    // The calling thread is the last worker, so a thread count of N starts N - 1 extra threads.
    for (int t = 1; t < o.threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    // Failures are reported only after all workers have joined, and the first one in row order
    // ends the run with no summary.
    for (const std::string& f : failures) {
        if (f.empty()) continue;
        std::fprintf(stderr, "tolvane-locate-eval: %s\n", f.c_str());
        return 1;
    }
    // The time covers the localisation of all images, not the label reading or the driver's start.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The per-image file is written before the summary, so a write failure exits before any JSON
    // is printed.
    if (!o.out.empty() && !WriteRows(o.out, rows, results)) {
        std::fprintf(stderr, "tolvane-locate-eval: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::vector<Outcome> outcomes;
    int fitted = 0;
    for (const ImageResult& r : results) {
        outcomes.push_back(r.outcome);
        // Counts the located images whose pupil circle is a fit to its contour rather than the
        // refined circle itself.
        fitted += r.outcome.has_circles && !r.pupil_exact;
    }
    std::string json = SummaryJson(outcomes);
    // Drops the closing brace of the summary object so that two more fields can be appended inside
    // it.
    json.pop_back();
    char tail[128];
    std::snprintf(tail, sizeof(tail), ", \"pupil_circles_fitted\": %d, \"seconds\": %.1f}", fitted,
                  seconds);
    std::printf("%s%s\n", json.c_str(), tail);
    return 0;
}
