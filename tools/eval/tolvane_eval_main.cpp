// tolvane-eval: how well the iris engine works on a person's own eye images.
//   tolvane-eval extract IMAGE OUT.tpl
//   tolvane-eval match A.tpl B.tpl
//   tolvane-eval run MANIFEST.csv --out DIR
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eval_plots.h"
#include "eval_stats.h"
#include "irisTemplate.h"
#include "iris_recognition_wrap.h"

namespace fs = std::filesystem;
using namespace tolvane::eval;

namespace {

constexpr double kMatchThreshold = 0.6;

int Usage() {
    std::fprintf(stderr,
                 "usage: tolvane-eval extract IMAGE OUT.tpl\n"
                 "       tolvane-eval match A.tpl B.tpl\n"
                 "       tolvane-eval run MANIFEST.csv --out DIR\n");
    return 2;
}

struct Extraction {
    int result = -1;
    int quality = 0;
    double ms = 0;
    std::vector<unsigned char> feature = std::vector<unsigned char>(FEATURE_LEN, 0);
};

// Reads a 640 x 480 grey image; an empty string on success, else why it was refused.
std::string LoadEyeImage(const std::string& path, cv::Mat& grey) {
    grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return "cannot read image " + path;
    if (grey.cols != IRIS_IMG_WIDTH || grey.rows != IRIS_IMG_HEIGHT) {
        return "image " + path + " is " + std::to_string(grey.cols) + " x " +
               std::to_string(grey.rows) + "; the engine takes 640 x 480 eye images";
    }
    if (!grey.isContinuous()) grey = grey.clone();
    return "";
}

Extraction Extract(const cv::Mat& grey) {
    Extraction e;
    const auto start = std::chrono::steady_clock::now();
    e.result = IrisRecGetFeature(grey.data, e.feature.data(), &e.quality);
    e.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return e;
}

bool ReadTemplate(const std::string& path, std::vector<unsigned char>& t) {
    std::ifstream in(path, std::ios::binary);
    t.assign(FEATURE_LEN, 0);
    in.read(reinterpret_cast<char*>(t.data()), FEATURE_LEN);
    return in.gcount() == FEATURE_LEN;
}

int CmdExtract(const std::string& image_path, const std::string& out_path) {
    cv::Mat grey;
    const std::string why = LoadEyeImage(image_path, grey);
    if (!why.empty()) {
        std::fprintf(stderr, "tolvane-eval: %s\n", why.c_str());
        return 1;
    }
    const Extraction e = Extract(grey);
    std::ofstream out(out_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(e.feature.data()), FEATURE_LEN);
    if (!out) {
        std::fprintf(stderr, "tolvane-eval: cannot write %s\n", out_path.c_str());
        return 1;
    }
    std::printf("result=%d quality=%d ms=%.1f\n", e.result, e.quality, e.ms);
    return 0;
}

int CmdMatch(const std::string& a_path, const std::string& b_path) {
    std::vector<unsigned char> a, b;
    if (!ReadTemplate(a_path, a) || !ReadTemplate(b_path, b)) {
        std::fprintf(stderr, "tolvane-eval: a template file is shorter than %d bytes\n",
                     FEATURE_LEN);
        return 1;
    }
    float score = 0;
    const int r = IrisRecMatch(a.data(), b.data(), &score);
    std::printf("result=%d score=%.6f\n", r, score);
    return 0;
}

struct ManifestRow {
    std::string path;
    std::string subject;
    std::string eye;
    std::string sample;
};

std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    return cells;
}

bool ReadManifest(const std::string& path, std::vector<ManifestRow>& rows, std::string& why) {
    std::ifstream in(path);
    if (!in) {
        why = "cannot read manifest " + path;
        return false;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "path,subject,eye,sample") {
        why = "manifest header must be path,subject,eye,sample";
        return false;
    }
    const fs::path base = fs::path(path).parent_path();
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> c = SplitCsv(line);
        if (c.size() != 4) {
            why = "malformed manifest line: " + line;
            return false;
        }
        rows.push_back({(base / c[0]).string(), c[1], c[2], c[3]});
    }
    return true;
}

int CmdRun(const std::string& manifest, const std::string& out_dir) {
    std::vector<ManifestRow> rows;
    std::string why;
    if (!ReadManifest(manifest, rows, why)) {
        std::fprintf(stderr, "tolvane-eval: %s\n", why.c_str());
        return 1;
    }
    fs::create_directories(out_dir);

    std::vector<Extraction> results(rows.size());
    std::vector<std::string> errors(rows.size());
    std::atomic<size_t> next{0};
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < rows.size(); i = next++) {
                cv::Mat grey;
                errors[i] = LoadEyeImage(rows[i].path, grey);
                if (errors[i].empty()) results[i] = Extract(grey);
            }
        });
    }
    for (std::thread& t : pool) t.join();

    std::ofstream images(fs::path(out_dir) / "images.csv");
    images << "path,subject,eye,sample,result,quality,ms\n";
    size_t templates = 0;
    std::vector<double> times;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!errors[i].empty()) std::fprintf(stderr, "tolvane-eval: %s\n", errors[i].c_str());
        images << rows[i].path << ',' << rows[i].subject << ',' << rows[i].eye << ','
               << rows[i].sample << ',' << results[i].result << ',' << results[i].quality << ','
               << results[i].ms << '\n';
        if (results[i].result == 0) ++templates;
        if (errors[i].empty()) times.push_back(results[i].ms);
    }

    std::vector<float> genuine, impostor;
    std::ofstream scores(fs::path(out_dir) / "scores.csv");
    scores << "a,b,genuine,score\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (results[i].result != 0) continue;
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (results[j].result != 0) continue;
            float score = 0;
            IrisRecMatch(results[i].feature.data(), results[j].feature.data(), &score);
            const bool same = rows[i].subject == rows[j].subject && rows[i].eye == rows[j].eye;
            (same ? genuine : impostor).push_back(score);
            scores << i << ',' << j << ',' << (same ? 1 : 0) << ',' << score << '\n';
        }
    }

    const ScoreStats s = ComputeStats(genuine, impostor, kMatchThreshold);
    WriteHistogram((fs::path(out_dir) / "histogram.png").string(), genuine, impostor,
                   kMatchThreshold);
    WriteDetCurve((fs::path(out_dir) / "det.png").string(), genuine, impostor);

    double median = 0;
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        median = times[times.size() / 2];
    }
    const double fte = rows.empty() ? 0 : 1.0 - static_cast<double>(templates) / rows.size();
    std::printf(
        "{\"images\": %zu, \"templates\": %zu, \"fte\": %.6f, \"genuine\": %zu, \"impostor\": %zu, "
        "\"fnmr_at_0.6\": %.6f, \"fmr_at_0.6\": %.8f, \"eer\": %.6f, \"fnmr_at_fmr_1e-4\": %.6f, "
        "\"impostor_mean\": %.6f, \"impostor_sd\": %.6f, \"dof\": %.1f, \"extract_ms_median\": "
        "%.2f}\n",
        rows.size(), templates, fte, genuine.size(), impostor.size(), s.fnmr_at_threshold,
        s.fmr_at_threshold, s.eer, s.fnmr_at_fmr_1e4, s.impostor_mean, s.impostor_sd, s.dof,
        median);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    IrisRecInit();
    if (cmd == "extract" && argc == 4) return CmdExtract(argv[2], argv[3]);
    if (cmd == "match" && argc == 4) return CmdMatch(argv[2], argv[3]);
    if (cmd == "run" && argc == 5 && std::string(argv[3]) == "--out")
        return CmdRun(argv[2], argv[4]);
    return Usage();
}
