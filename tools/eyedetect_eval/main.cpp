// tolvane-eyedetect-eval: how well the eye detector finds the eyes of held-out synthetic people
// in whole camera frames. Prints one JSON line:
//   tolvane-eyedetect-eval [--frames N] [--empty N] [--seed S] [--first-person P] [--tolerance PX]
//                          [--variety NAME]
// A variety other than standard (tolvane-synth --help) draws every frame with that look and
// with the person's both eyes in the frame. Besides the centres within the tolerance it counts
// the frames whose two eye images, cut as the image thread cuts them, each hold a whole iris.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eye_detect_wrap.h"
#include "iris_image_size.h"
#include "synth.h"
#include "variety.h"

namespace {

struct Options {
    int frames = 300;
    int empty = 100;
    unsigned long long seed = 91000000ull;
    unsigned first_person = 70000;
    double tolerance = 15.0;
    int variety = TOLVANE_SYNTH_VARIETY_STANDARD;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--frames")
            o.frames = std::atoi(v);
        else if (a == "--empty")
            o.empty = std::atoi(v);
        else if (a == "--seed")
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--first-person")
            o.first_person = static_cast<unsigned>(std::atoi(v));
        else if (a == "--tolerance")
            o.tolerance = std::atof(v);
        else if (a == "--variety")
            o.variety = tolvane::synth::VarietyFromName(v);
        else
            return false;
    }
    return argc % 2 == 1 && o.frames >= 0 && o.empty >= 0 && o.variety >= 0;
}

double CentreDistance(const T_KvEyeBox& box, double x, double y) {
    return std::hypot((box.x1 + box.x2) / 2.0 - x, (box.y1 + box.y2) / 2.0 - y);
}

// The reported box whose centre lies nearest to (x, y); -1 when there is none.
int NearestBox(const T_KvEyeOutput& out, double x, double y) {
    int best = -1;
    for (int i = 0; i < out.eye_num && i < 2; ++i) {
        if (best < 0 ||
            CentreDistance(out.eye_box[i], x, y) < CentreDistance(out.eye_box[best], x, y))
            best = i;
    }
    return best;
}

// Whether the 640 x 480 eye image that the image thread cuts around the box's centre (its
// integer centre, the window pushed inside the frame) holds the whole iris circle.
bool WindowHoldsIris(const T_KvEyeBox& box, const tolvane::synth::Circle& iris, int width,
                     int height) {
    constexpr int kHalfW = IRIS_IMG_WIDTH / 2, kHalfH = IRIS_IMG_HEIGHT / 2;
    const int cx = std::clamp((box.x1 + box.x2) >> 1, kHalfW, width - kHalfW);
    const int cy = std::clamp((box.y1 + box.y2) >> 1, kHalfH, height - kHalfH);
    return iris.x - iris.r >= cx - kHalfW && iris.x + iris.r <= cx + kHalfW &&
           iris.y - iris.r >= cy - kHalfH && iris.y + iris.r <= cy + kHalfH;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tolvane-eyedetect-eval [--frames N] [--empty N] [--seed S] "
                     "[--first-person P] [--tolerance PX] [--variety NAME]\n");
        return 2;
    }
    EyeDetectInit();

    tolvane::synth::FrameParams params;
    if (o.variety != TOLVANE_SYNTH_VARIETY_STANDARD) {
        params.person = 1;
        params.out_chance = 0.f;
        params.eye[0].variety = o.variety;
    }
    int two_open = 0, both_found = 0, both_windows_hold = 0, frames_with_stray_box = 0,
        boxes_not_on_an_eye = 0;
    std::vector<double> errors;
    for (int tried = 0; two_open < o.frames && tried < 20 * o.frames + 20; ++tried) {
        const tolvane::synth::FrameSample f = tolvane::synth::RenderFrame(
            o.seed + static_cast<unsigned long long>(tried), o.first_person + tried, params, false);
        const auto& eyes = f.truth.eyes;
        if (!f.truth.has_person || !eyes[0].has_eye || !eyes[1].has_eye || eyes[0].closed ||
            eyes[1].closed) {
            continue;
        }
        ++two_open;
        cv::Mat grey = f.image.isContinuous() ? f.image : f.image.clone();
        T_KvEyeOutput out{};
        EyeDetect(grey.cols, grey.rows, reinterpret_cast<char*>(grey.data), &out);
        int good = 0, windows_hold = 0, nearest[2];
        for (int k = 0; k < 2; ++k) {
            const tolvane::synth::Circle& iris = eyes[k].iris;
            nearest[k] = NearestBox(out, iris.x, iris.y);
            // Huge when there is no box at all.
            const double d =
                nearest[k] < 0 ? 1e9 : CentreDistance(out.eye_box[nearest[k]], iris.x, iris.y);
            errors.push_back(d);
            good += d <= o.tolerance;
            windows_hold += nearest[k] >= 0 &&
                            WindowHoldsIris(out.eye_box[nearest[k]], iris, grey.cols, grey.rows);
        }
        both_found += good == 2;
        both_windows_hold += windows_hold == 2 && nearest[0] != nearest[1];
        // A box whose centre is far from both eyes is not an eye.
        bool stray = false;
        for (int b = 0; b < out.eye_num && b < 2; ++b) {
            const double d =
                std::min(CentreDistance(out.eye_box[b], eyes[0].iris.x, eyes[0].iris.y),
                         CentreDistance(out.eye_box[b], eyes[1].iris.x, eyes[1].iris.y));
            if (d > 4 * o.tolerance) {
                stray = true;
                ++boxes_not_on_an_eye;
            }
        }
        frames_with_stray_box += stray;
    }

    tolvane::synth::FrameParams nobody;
    nobody.person = 0;
    int empty_without_box = 0;
    for (int i = 0; i < o.empty; ++i) {
        const tolvane::synth::FrameSample f = tolvane::synth::RenderFrame(
            o.seed + 5000000ull + static_cast<unsigned long long>(i), 0, nobody, false);
        cv::Mat grey = f.image.isContinuous() ? f.image : f.image.clone();
        T_KvEyeOutput out{};
        EyeDetect(grey.cols, grey.rows, reinterpret_cast<char*>(grey.data), &out);
        empty_without_box += out.eye_num == 0;
    }

    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    std::printf(
        "{\"two_open_eye_frames\": %d, \"both_within_tolerance\": %.4f, \"tolerance_px\": %.1f, "
        "\"median_centre_error_px\": %.2f, \"both_eye_images_hold_the_iris\": %.4f, "
        "\"frames_with_a_box_not_on_an_eye\": %d, "
        "\"boxes_not_on_an_eye\": %d, \"empty_frames\": %d, "
        "\"empty_frames_without_box\": %.4f, \"variety\": \"%s\"}\n",
        two_open, two_open ? static_cast<double>(both_found) / two_open : 0.0, o.tolerance, median,
        two_open ? static_cast<double>(both_windows_hold) / two_open : 0.0, frames_with_stray_box,
        boxes_not_on_an_eye, o.empty,
        o.empty ? static_cast<double>(empty_without_box) / o.empty : 0.0,
        tolvane::synth::VarietyName(o.variety));
    return 0;
}
