// The data set writer: samples are rendered in parallel, each from its own seed, and every
// table is written in sample order afterwards, so the bytes never depend on the thread count.
#include "dataset_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "rng.h"
#include "synth.h"
#include "variety.h"

namespace tolvane {
namespace synth {
namespace {

// Names of the 43 eye columns: the 30 measured values, then the 13 traits. The order must match
// EyeValues field for field, because both tables join these names to those values by position.
const char* const kEyeColumns =
    "has_eye,closed,pupil_x,pupil_y,pupil_r,iris_x,iris_y,iris_r,ellipse_x,ellipse_y,ellipse_a,"
    "ellipse_b,ellipse_angle,iris_box_x,iris_box_y,iris_box_w,iris_box_h,eye_box_x,eye_box_y,"
    "eye_box_w,eye_box_h,rotation,roll,pupil_ratio,upper_lid,lower_lid,focus,glints,iris_mean,"
    "visible,variety,brow_q,contrast,makeup,lash_density,enlarge,jpeg,fixed_pattern,glint_shape,"
    "glasses,hair,light_below,skin";

// Formats one eye's truth in the order of kEyeColumns. The trait part starts with its own comma,
// so the two buffers join into a single comma-separated fragment with no leading or trailing
// comma.
std::string EyeValues(const EyeTruth& t) {
    char buf[1024];
    std::snprintf(buf, sizeof(buf),
                  "%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,"
                  "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f,%.3f,%d,%.2f,%.4f",
                  t.has_eye ? 1 : 0, t.closed ? 1 : 0, t.pupil.x, t.pupil.y, t.pupil.r, t.iris.x,
                  t.iris.y, t.iris.r, t.iris_ellipse.x, t.iris_ellipse.y, t.iris_ellipse.a,
                  t.iris_ellipse.b, t.iris_ellipse.angle_deg, t.iris_box.x, t.iris_box.y,
                  t.iris_box.w, t.iris_box.h, t.eye_box.x, t.eye_box.y, t.eye_box.w, t.eye_box.h,
                  t.rotation_deg, t.roll_deg, t.pupil_ratio, t.upper_lid, t.lower_lid,
                  t.focus_sigma, t.glints_in_pupil, t.iris_mean, t.visible_share);
    const TraitTruth& v = t.traits;
    char traits[512];
    std::snprintf(
        traits, sizeof(traits), ",%s,%.4f,%.2f,%.3f,%.3f,%.3f,%d,%.3f,%d,%d,%.3f,%.3f,%.2f",
        VarietyName(v.variety), v.brow_q, v.contrast, v.makeup, v.lash_density, v.enlarge, v.jpeg,
        v.fixed_pattern, v.glint_shape, v.glasses ? 1 : 0, v.hair, v.light_below, v.skin);
    return std::string(buf) + traits;
}

// Creates one directory level only. A folder that already exists counts as success, so a run can
// write into an existing output folder.
bool MakeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "tolvane-synth: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
}

// Writes with PNG compression level 6. An OpenCV exception, such as one for an extension it cannot
// encode, ends in the same message and false result as a plain write failure.
bool WritePng(const std::string& path, const cv::Mat& img) {
    try {
        if (cv::imwrite(path, img, {cv::IMWRITE_PNG_COMPRESSION, 6})) return true;
    } catch (const cv::Exception&) {
    }
    std::fprintf(stderr, "tolvane-synth: cannot write %s\n", path.c_str());
    return false;
}

// Runs job(i) for i in [0, count) on up to threads threads; false when any job failed.
bool ForEach(int count, int threads, const std::function<bool(int)>& job) {
    // Each worker claims the next index atomically, so every index below count is taken once.
    // After a failure, ok stops workers from claiming new indices, but jobs already running still
    // finish.
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        for (int i = next++; i < count && ok; i = next++)
            if (!job(i)) ok = false;
    };
    std::vector<std::thread> pool;
    // Starts one thread fewer than the limit because the calling thread also works. For example,
    // threads 8 and count 3 give 2 extra threads plus the caller. A count of 0 or threads of 1 or
    // less starts none.
    for (int t = 1; t < std::min(threads, std::max(1, count)); ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    return ok;
}

// Binary mode keeps '\n' untranslated, so the bytes are the same on every platform. A single check
// after close catches a failed open as well as a failed write.
bool WriteText(const std::string& path, const std::string& header,
               const std::vector<std::string>& rows) {
    std::ofstream f(path, std::ios::binary);
    f << header << '\n';
    for (const std::string& r : rows) f << r << '\n';
    f.close();
    if (f) return true;
    std::fprintf(stderr, "tolvane-synth: cannot write %s\n", path.c_str());
    return false;
}

// kind is mixed into seed first: 1 for subject eyes, 2 for negatives, 3 for frames, and 4 and 5
// for the contact sheet's eyes and frames.
uint64_t SampleSeed(uint64_t seed, uint64_t kind, uint64_t a, uint64_t b) {
    return Mix(Mix(seed, kind), a, b);
}

// Redraws of one capture before --usable gives up.
constexpr int kUsableAttempts = 200;

// An open eye whose iris lies wholly in the image with 4 pixels to spare on every side (pixel
// centres 0 .. size - 1), the upper lid covering at most 0.35 of the iris diameter and the
// iris turned by at most 3.5 degrees either way, so that two captures of one eye differ by at
// most 7 degrees, within the matcher's reach.
bool UsableCapture(const EyeTruth& t) {
    // With an iris radius of 40, for example, the iris centre x must lie in [44, kEyeWidth - 45].
    constexpr float kSpare = 4.f;
    return t.has_eye && !t.closed && t.iris.x - t.iris.r >= kSpare &&
           t.iris.y - t.iris.r >= kSpare && t.iris.x + t.iris.r <= kEyeWidth - 1 - kSpare &&
           t.iris.y + t.iris.r <= kEyeHeight - 1 - kSpare && t.upper_lid <= 0.35f &&
           std::fabs(t.rotation_deg) <= 3.5f;
}

// Renders, writes and labels eye sample i (the negatives after the positives); false when a
// file cannot be written or no usable capture comes.
bool WriteEyeSample(const DatasetOptions& o, int i, int positives, std::vector<std::string>& labels,
                    std::vector<std::string>& manifest) {
    // Positives are ordered by subject, then eye, then sample. With samples 5, i = 13 gives
    // subject first + 1, eye (13 / 5) % 2 = 0 and sample 3. Negatives use eye 0 and sample i -
    // positives.
    const bool negative = i >= positives;
    const uint32_t subject =
        o.first_subject + static_cast<uint32_t>(negative ? 0 : i / (2 * o.samples));
    const int eye = negative ? 0 : (i / o.samples) % 2;
    const int sample = negative ? i - positives : i % o.samples;
    CaptureParams p;
    p.negative = negative ? 1 : 0;
    p.variety = o.variety;
    // The eye goes in the high 32 bits of b and the sample in the low bits. Negatives mix subject
    // 0 under kind 2.
    const uint64_t first_seed =
        SampleSeed(o.seed, negative ? 2 : 1, negative ? 0 : subject,
                   static_cast<uint64_t>(eye) << 32 | static_cast<uint64_t>(sample));
    uint64_t seed = first_seed;
    EyeSample s = RenderEye(seed, negative ? 0 : subject, eye, p);
    char name[96];
    if (negative)
        std::snprintf(name, sizeof(name), "neg_%06d", sample);
    else
        std::snprintf(name, sizeof(name), "s%06u_e%d_n%04d", subject, eye, sample);
    // Attempt a > 0 draws the capture from its own seed, fixed by the first seed and a.
    for (int a = 1; o.usable && !negative && !UsableCapture(s.truth); ++a) {
        if (a == kUsableAttempts) {
            std::fprintf(stderr, "tolvane-synth: no usable capture for %s in %d attempts\n", name,
                         kUsableAttempts);
            return false;
        }
        seed = Mix(first_seed, static_cast<uint64_t>(a));
        s = RenderEye(seed, subject, eye, p);
    }
    // The path relative to the output folder, shared by labels.csv and manifest.csv.
    const std::string rel = std::string("eyes/") + name + ".png";
    if (!WritePng(o.out + "/" + rel, s.image)) return false;
    if (o.masks) {
        const std::string base = o.out + "/masks/" + name;
        if (!WritePng(base + "_visible.png", s.truth.visible_mask) ||
            !WritePng(base + "_pupil.png", s.truth.pupil_mask) ||
            !WritePng(base + "_reflection.png", s.truth.reflection_mask))
            return false;
    }
    std::ostringstream row;
    // Casting to long long gives both branches a signed type. Mixing -1 with the uint32_t subject
    // would otherwise turn -1 into a large unsigned number.
    row << rel << ',' << (negative ? -1 : static_cast<long long>(subject)) << ',' << eye << ','
        << sample << ',' << seed << ',' << EyeValues(s.truth);
    // Each job writes only its own slot, so workers share the vectors without locking. The tables
    // then follow index order whatever order the threads finish in.
    labels[i] = row.str();
    if (!negative) {
        std::ostringstream m;
        m << rel << ',' << subject << ',' << eye << ',' << sample;
        // The manifest holds positives only. Its size is positives, and only i below positives
        // reaches this line.
        manifest[i] = m.str();
    }
    return true;
}

// Renders, writes and labels frame i; false when a file cannot be written.
bool WriteFrameSample(const DatasetOptions& o, int i, std::string& row_out) {
    // Frames cycle through the subjects. With subjects 10, frame 23 gets first_subject + 3. With
    // subjects 0 or fewer, every frame gets first_subject.
    const uint32_t subject = o.first_subject + static_cast<uint32_t>(i % std::max(1, o.subjects));
    // b is the frame index itself, so no two frames share the inputs to their seed.
    const uint64_t seed = SampleSeed(o.seed, 3, subject, static_cast<uint64_t>(i));
    FrameParams fp;
    fp.eye[0].variety = o.variety;
    const FrameSample f = RenderFrame(seed, subject, fp, o.masks);
    char name[64];
    // name carries the "frames/" folder, so it serves as the file path and as the path column.
    // Masks sit beside the frame rather than under masks/.
    std::snprintf(name, sizeof(name), "frames/frame_%06d", i);
    if (!WritePng(o.out + "/" + name + ".png", f.image)) return false;
    if (o.masks && (!WritePng(o.out + "/" + name + "_visible.png", f.truth.visible_mask) ||
                    !WritePng(o.out + "/" + name + "_pupil.png", f.truth.pupil_mask) ||
                    !WritePng(o.out + "/" + name + "_reflection.png", f.truth.reflection_mask)))
        return false;
    std::ostringstream row;
    // tilt and eye_distance use the stream's default formatting (6 significant digits), unlike the
    // fixed decimals of EyeValues. The two eye blocks match FramesHeader's e0_ and e1_ columns.
    row << name << ".png," << subject << ',' << seed << ',' << (f.truth.has_person ? 1 : 0) << ','
        << f.truth.tilt_deg << ',' << f.truth.eye_distance << ',' << EyeValues(f.truth.eyes[0])
        << ',' << EyeValues(f.truth.eyes[1]);
    row_out = row.str();
    return true;
}

// The header of frames.csv: the frame's columns, then each eye's, prefixed e0_ and e1_.
std::string FramesHeader() {
    // Splits kEyeColumns at each comma and prefixes every name. For example, "has_eye,closed"
    // becomes ",e0_has_eye,e0_closed". The loop ends after the last name, where find returns npos.
    std::string header = "path,subject,seed,has_person,tilt,eye_distance";
    for (const char* e : {"e0_", "e1_"}) {
        std::string cols = kEyeColumns;
        std::string prefixed;
        size_t start = 0;
        while (start <= cols.size()) {
            const size_t comma = cols.find(',', start);
            const std::string c =
                cols.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            prefixed += std::string(",") + e + c;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        header += prefixed;
    }
    return header;
}

}  // namespace

int WriteDataset(const DatasetOptions& o) {
    // Turns off OpenCV's own threading, so ForEach's threads are the only parallel work.
    cv::setNumThreads(1);
    // o.out is created first because mkdir makes one level at a time. The masks and frames folders
    // are made only when they will be used.
    if (!MakeDir(o.out) || !MakeDir(o.out + "/eyes") || (o.masks && !MakeDir(o.out + "/masks")) ||
        (o.frames > 0 && !MakeDir(o.out + "/frames")))
        return 1;
    // For example, 10 subjects and 5 samples give 100 positives. With 3 negatives, total is 103,
    // and the negatives take indices 100 to 102.
    const int positives = o.subjects * 2 * o.samples;
    const int total = positives + o.negatives;
    std::vector<std::string> labels(total), manifest(positives);
    const bool ok = ForEach(
        total, o.threads, [&](int i) { return WriteEyeSample(o, i, positives, labels, manifest); });
    // Images already written stay on disk, but no table is written after a failed sample.
    if (!ok) return 1;
    // The tables are written by the calling thread once every sample has succeeded.
    if (!WriteText(o.out + "/labels.csv",
                   std::string("path,subject,eye,sample,seed,") + kEyeColumns, labels) ||
        !WriteText(o.out + "/manifest.csv", "path,subject,eye,sample", manifest))
        return 1;

    if (o.frames > 0) {
        std::vector<std::string> rows(o.frames);
        const bool frames_ok =
            ForEach(o.frames, o.threads, [&](int i) { return WriteFrameSample(o, i, rows[i]); });
        if (!frames_ok) return 1;
        if (!WriteText(o.out + "/frames.csv", FramesHeader(), rows)) return 1;
    }
    // The sheet uses the run's seed and variety but kinds 4 and 5, which are not used for any data
    // set sample.
    if (!o.sheet.empty() && !WriteContactSheet(o.sheet, o.seed, o.variety)) return 1;
    return 0;
}

bool WriteContactSheet(const std::string& path, uint64_t seed, int variety) {
    cv::setNumThreads(1);
    constexpr int kCols = 6, kRows = 4;
    // Tiles are a quarter of an eye image in each dimension. Six of them make the sheet's width.
    const cv::Size tile(kEyeWidth / 4, kEyeHeight / 4);
    const int width = tile.width * kCols;
    std::vector<cv::Mat> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<cv::Mat> cells;
        for (int c = 0; c < kCols; ++c) {
            const int i = r * kCols + c;
            CaptureParams p;
            p.variety = variety;
            // One closed eye and one window without an eye, where the set may have them.
            if (i == 17 && variety == TOLVANE_SYNTH_VARIETY_STANDARD) p.upper_lid = 1.f;
            if (i == 20 && variety == TOLVANE_SYNTH_VARIETY_STANDARD) p.negative = 1;
            const EyeSample s = RenderEye(SampleSeed(seed, 4, 0, i), 1 + i / 2, i % 2, p);
            cv::Mat small;
            cv::resize(s.image, small, tile, 0, 0, cv::INTER_AREA);
            cells.push_back(small);
        }
        cv::Mat row;
        cv::hconcat(cells, row);
        rows.push_back(row);
    }
    std::vector<cv::Mat> frames;
    // Four frame tiles of width / 4 fill the row, and the height keeps the frame's aspect ratio.
    const cv::Size frame_tile(width / 4, width / 4 * kFrameHeight / kFrameWidth);
    for (int i = 0; i < 4; ++i) {
        FrameParams p;
        p.person = 1;
        p.eye[0].variety = variety;
        // Only the standard variety gets the tilted frame (frame 2) and the closed second eye
        // (frame 3). Other varieties set out_chance to 0 instead.
        if (variety == TOLVANE_SYNTH_VARIETY_STANDARD) {
            if (i == 2) p.tilt_deg = 8.f;
            if (i == 3) p.eye[1].upper_lid = 1.f;
        } else {
            p.out_chance = 0.f;
        }
        // Subjects 100 to 103 are kept apart from the eye tiles' subjects 1 to 12.
        const FrameSample f = RenderFrame(SampleSeed(seed, 5, 0, i), 100 + i, p, false);
        cv::Mat small;
        cv::resize(f.image, small, frame_tile, 0, 0, cv::INTER_AREA);
        frames.push_back(small);
    }
    cv::Mat frame_row;
    cv::hconcat(frames, frame_row);
    // width / 4 rounds down, so four tiles can fall short of width; for example, 246 / 4 = 61, and
    // 4 × 61 = 244. The black padding on the right brings the row to the full width, which vconcat
    // requires.
    if (frame_row.cols < width)
        cv::copyMakeBorder(frame_row, frame_row, 0, 0, 0, width - frame_row.cols,
                           cv::BORDER_CONSTANT, 0);
    rows.push_back(frame_row);
    cv::Mat sheet;
    cv::vconcat(rows, sheet);
    return WritePng(path, sheet);
}

}  // namespace synth
}  // namespace tolvane
