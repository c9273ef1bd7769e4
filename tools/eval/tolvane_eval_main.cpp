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
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eval_manifest.h"
#include "eval_plots.h"
#include "eval_stats.h"
#include "image_header.h"
#include "irisTemplate.h"
#include "iris_recognition_wrap.h"

namespace fs = std::filesystem;
using namespace tolvane::eval;

namespace {

// Two templates count as the same eye at or above this score; it feeds ComputeStats and the
// histogram, while the JSON keys carry 0.6 as literal text.
constexpr double kMatchThreshold = 0.6;

// Exit code 2 for a malformed command line, apart from the 1 that Fail returns for a refused input
// or output.
int Usage() {
    std::fprintf(stderr,
                 "usage: tolvane-eval extract IMAGE OUT.tpl\n"
                 "       tolvane-eval match A.tpl B.tpl\n"
                 "       tolvane-eval run MANIFEST.csv --out DIR\n");
    return 2;
}

// result starts at -1 so a row whose image was refused is never counted as a template (only 0
// counts) and never paired; feature holds FEATURE_LEN zero bytes until the engine fills it.
struct Extraction {
    int result = -1;
    int quality = 0;
    double ms = 0;
    std::vector<unsigned char> feature = std::vector<unsigned char>(FEATURE_LEN, 0);
};

// Reads a 640 x 480 grey image; an empty string on success, else why it was refused. The size
// comes from the file's header before anything is decoded, so that an image claiming millions
// of pixels costs no memory; the decoder's own failures are refusals too.
std::string LoadEyeImage(const std::string& path, cv::Mat& grey) {
    ImageSize size;
    std::string why = ReadImageSize(path, &size);
    if (!why.empty()) return why;
    // Shared by the header check and the decoded check so both refusals read alike, e.g. "image
    // a.png is 800 x 600; the engine takes 640 x 480 eye images".
    const auto wrong_size = [&](long long width, long long height) {
        return "image " + path + " is " + std::to_string(width) + " x " + std::to_string(height) +
               "; the engine takes 640 x 480 eye images";
    };
    if (size.width != IRIS_IMG_WIDTH || size.height != IRIS_IMG_HEIGHT) {
        return wrong_size(size.width, size.height);
    }
    // imread may throw as well as return an empty Mat; both end in the empty check below.
    try {
        grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const std::exception&) {
        grey.release();
    }
    if (grey.empty()) return "cannot read image " + path;
    if (grey.cols != IRIS_IMG_WIDTH || grey.rows != IRIS_IMG_HEIGHT) {
        return wrong_size(grey.cols, grey.rows);
    }
    // The engine receives only grey.data, with no row stride, so the rows must lie in one block;
    // clone gives a packed copy.
    if (!grey.isContinuous()) grey = grey.clone();
    return "";
}

Extraction Extract(const cv::Mat& grey) {
    Extraction e;
    // Times the engine call alone, not loading or decoding, in milliseconds.
    const auto start = std::chrono::steady_clock::now();
    e.result = IrisRecGetFeature(grey.data, e.feature.data(), &e.quality);
    e.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return e;
}

// Reads a template file; an empty string on success, else why not.
std::string ReadTemplate(const std::string& path, std::vector<unsigned char>& t) {
    // With ec, status does not throw; errors other than not-found fall through to the open below
    // and are reported as unreadable.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return "template file " + path + " is missing";
    if (status.type() == fs::file_type::directory) return "template file " + path + " is a folder";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read template file " + path;
    // A longer file is accepted; only its first FEATURE_LEN bytes are read.
    t.assign(FEATURE_LEN, 0);
    in.read(reinterpret_cast<char*>(t.data()), FEATURE_LEN);
    if (in.gcount() != FEATURE_LEN) {
        return "template file " + path + " is shorter than " + std::to_string(FEATURE_LEN) +
               " bytes";
    }
    return "";
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "tolvane-eval: %s\n", why.c_str());
    return 1;
}

int CmdExtract(const std::string& image_path, const std::string& out_path) {
    cv::Mat grey;
    const std::string why = LoadEyeImage(image_path, grey);
    if (!why.empty()) return Fail(why);
    const Extraction e = Extract(grey);
    // The feature buffer is written whatever e.result is; the printed result tells the caller
    // whether the template is usable.
    std::ofstream out(out_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(e.feature.data()), FEATURE_LEN);
    // Closing before the check makes a failed flush show in the stream state.
    out.close();
    if (!out) return Fail("cannot write " + out_path);
    std::printf("result=%d quality=%d ms=%.1f\n", e.result, e.quality, e.ms);
    return 0;
}

int CmdMatch(const std::string& a_path, const std::string& b_path) {
    std::vector<unsigned char> a, b;
    // Reads A then B, stopping at the first refusal.
    for (const auto& [path, t] : {std::pair(a_path, &a), std::pair(b_path, &b)}) {
        const std::string why = ReadTemplate(path, *t);
        if (!why.empty()) return Fail(why);
    }
    float score = 0;
    const int r = IrisRecMatch(a.data(), b.data(), &score);
    // The exit code is 0 whatever the match result; only an unreadable template gives 1.
    std::printf("result=%d score=%.6f\n", r, score);
    return 0;
}

// The output folder, made when missing, and its two tables opened before any image is read, so
// that an output that cannot be written is refused before the work and not after it.
std::string OpenOutputs(const fs::path& dir, std::ofstream& images, std::ofstream& scores) {
    std::error_code ec;
    // Checking for a file first gives a clearer message than the failure create_directories would
    // report.
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        return "output folder " + dir.string() + " is a file, not a folder";
    }
    // An already existing folder is not an error here, so ec is set only when making it fails.
    fs::create_directories(dir, ec);
    if (ec) return "cannot make output folder " + dir.string() + ": " + ec.message();
    images.open(dir / "images.csv");
    if (!images) return "cannot write " + (dir / "images.csv").string();
    scores.open(dir / "scores.csv");
    if (!scores) return "cannot write " + (dir / "scores.csv").string();
    return "";
}

// A picture writer's failure, also one that OpenCV throws, as a refusal.
std::string WritePicture(const fs::path& path,
                         const std::function<bool(const std::string&)>& write) {
    // A false return or any std::exception from write becomes "cannot write PATH".
    bool written = false;
    try {
        written = write(path.string());
    } catch (const std::exception&) {
        written = false;
    }
    return written ? "" : "cannot write " + path.string();
}

// A figure for the JSON line: null when there was nothing to compute it from.
std::string Figure(const std::optional<double>& value, const char* format) {
    if (!value) return "null";
    char text[64];
    // format takes one double; 64 bytes holds each fixed format used, e.g. "%.8f" of 0.00012 gives
    // "0.00012000".
    std::snprintf(text, sizeof(text), format, *value);
    return text;
}

int CmdRun(const std::string& manifest, const std::string& out_arg) {
    std::vector<ManifestRow> rows;
    std::string why = ReadManifest(manifest, &rows);
    if (!why.empty()) return Fail(why);
    const fs::path out_dir(out_arg);
    std::ofstream images, scores;
    why = OpenOutputs(out_dir, images, scores);
    if (!why.empty()) return Fail(why);

    // One slot per manifest row, so each worker writes only its own indices and output order
    // follows the manifest whatever order threads finish in.
    std::vector<Extraction> results(rows.size());
    std::vector<std::string> errors(rows.size());
    std::atomic<size_t> next{0};
    // hardware_concurrency may return 0; max keeps at least one worker.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            // next++ hands each index to one thread only; with 3 rows and 4 workers, the fourth
            // fetch gets 3 and that thread exits at once.
            for (size_t i = next++; i < rows.size(); i = next++) {
                // Whatever one row throws makes that row unreadable, never the whole run.
                try {
                    cv::Mat grey;
                    errors[i] = LoadEyeImage(rows[i].path, grey);
                    if (errors[i].empty()) results[i] = Extract(grey);
                } catch (const std::exception&) {
                    errors[i] = "cannot read image " + rows[i].path;
                    // Resets a half-filled result so the row keeps result -1 and stays out of
                    // templates and pairs.
                    results[i] = Extraction();
                }
            }
        });
    }
    // Every thread is joined before any table is written, so all writing happens on this thread.
    for (std::thread& t : pool) t.join();

    images << "path,subject,eye,sample,result,quality,ms\n";
    size_t templates = 0;
    std::vector<double> times;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!errors[i].empty()) std::fprintf(stderr, "tolvane-eval: %s\n", errors[i].c_str());
        images << rows[i].path << ',' << rows[i].subject << ',' << rows[i].eye << ','
               << rows[i].sample << ',' << results[i].result << ',' << results[i].quality << ','
               << results[i].ms << '\n';
        if (results[i].result == 0) ++templates;
        // A time is kept for each loaded image, also when the engine's result is not 0.
        if (errors[i].empty()) times.push_back(results[i].ms);
    }
    images.close();
    if (!images) return Fail("cannot write " + (out_dir / "images.csv").string());

    std::vector<float> genuine, impostor;
    scores << "a,b,genuine,score\n";
    // Each unordered pair of templated rows is scored once (j > i): 4 templates give 6 pairs. Only
    // the score of each match is kept.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (results[i].result != 0) continue;
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (results[j].result != 0) continue;
            float score = 0;
            IrisRecMatch(results[i].feature.data(), results[j].feature.data(), &score);
            // Genuine means the same subject and the same eye; the subject's other eye is an
            // impostor.
            const bool same = rows[i].subject == rows[j].subject && rows[i].eye == rows[j].eye;
            (same ? genuine : impostor).push_back(score);
            // a and b are manifest row indices, not paths.
            scores << i << ',' << j << ',' << (same ? 1 : 0) << ',' << score << '\n';
        }
    }
    scores.close();
    if (!scores) return Fail("cannot write " + (out_dir / "scores.csv").string());

    const ScoreStats s = ComputeStats(genuine, impostor, kMatchThreshold);
    why = WritePicture(out_dir / "histogram.png", [&](const std::string& path) {
        return WriteHistogram(path, genuine, impostor, kMatchThreshold);
    });
    // The DET curve is drawn only if the histogram was written; a picture failure ends the run
    // before the JSON line.
    if (why.empty()) {
        why = WritePicture(out_dir / "det.png", [&](const std::string& path) {
            return WriteDetCurve(path, genuine, impostor);
        });
    }
    if (!why.empty()) return Fail(why);

    std::optional<double> median;
    if (!times.empty()) {
        // nth_element places index n/2, the upper middle for an even count: with 4 times it gives
        // the third smallest, not a mean. It reorders times.
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        median = times[times.size() / 2];
    }
    std::optional<double> fte;
    // Share of all manifest rows, refused images included, that gave no template: 10 rows with 8
    // templates give 0.2; null for an empty manifest.
    if (!rows.empty()) fte = 1.0 - static_cast<double>(templates) / rows.size();
    std::printf(
        "{\"images\": %zu, \"templates\": %zu, \"fte\": %s, \"genuine\": %zu, \"impostor\": %zu, "
        "\"fnmr_at_0.6\": %s, \"fmr_at_0.6\": %s, \"eer\": %s, \"fnmr_at_fmr_1e-4\": %s, "
        "\"impostor_mean\": %s, \"impostor_sd\": %s, \"dof\": %s, \"extract_ms_median\": %s}\n",
        rows.size(), templates, Figure(fte, "%.6f").c_str(), genuine.size(), impostor.size(),
        Figure(s.fnmr_at_threshold, "%.6f").c_str(), Figure(s.fmr_at_threshold, "%.8f").c_str(),
        Figure(s.eer, "%.6f").c_str(), Figure(s.fnmr_at_fmr_1e4, "%.6f").c_str(),
        Figure(s.impostor_mean, "%.6f").c_str(), Figure(s.impostor_sd, "%.6f").c_str(),
        Figure(s.dof, "%.1f").c_str(), Figure(median, "%.2f").c_str());
    // The JSON line is printed first; a run with no template then exits 1.
    if (templates == 0) return Fail("no image gave a template");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    // The engine is initialised before any command, also before a command that then falls to
    // Usage.
    IrisRecInit();
    if (cmd == "extract" && argc == 4) return CmdExtract(argv[2], argv[3]);
    if (cmd == "match" && argc == 4) return CmdMatch(argv[2], argv[3]);
    // --out must be the second argument after run; any other order or count gives the usage text.
    if (cmd == "run" && argc == 5 && std::string(argv[3]) == "--out")
        return CmdRun(argv[2], argv[4]);
    return Usage();
}
