// The eye detection cascade: pyramid proposals, two refining networks, box regression and
// non-maximum suppression, all in detection-image pixels.
#include "mtcnn.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "embedded_models.h"

namespace {

// Blob indices passed to each stage's extractor; they must match the loaded parameter blobs. The
// two sizes are the square crop sides for the second and third networks.
constexpr int kPnetScore = 12, kPnetReg = 13;
constexpr int kRnetScore = 15, kRnetReg = 16;
constexpr int kOnetScore = 18, kOnetReg = 19;
constexpr int kRnetSize = 24, kOnetSize = 48;
constexpr float kLevelNms = 0.5f;  // per pyramid level, independent of nms_threshold

// Nearest integer, halves away from zero; NaN gives 0 and values beyond int saturate, so that a
// network's garbage output cannot make the conversion undefined.
int round_to_int(float v) {
    // v == v is false only for NaN.
    if (!(v == v)) return 0;
    const float r = std::round(v);
    // 2147483520 is the largest float below 2^31, so any r below it converts exactly; -2^31 is
    // exact as a float and equals INT_MIN.
    if (r >= 2147483520.f) return INT_MAX;
    if (r <= -2147483648.f) return INT_MIN;
    return static_cast<int>(r);
}

bool load(ncnn::Net& net, const MtcnnBlobs::Blob& param, const MtcnnBlobs::Blob& model) {
    // The model is loaded only after its parameters load, and each load must return a positive
    // value.
    return net.load_param(param.data, param.size) > 0 && net.load_model(model.data, model.size) > 0;
}

}  // namespace

MtcnnBlobs MtcnnBlobs::Embedded() {
    // The pairs must follow the field order of MtcnnBlobs: parameters then weights, for each stage
    // in turn.
    return {{pnet_param_bin, pnet_param_bin_size}, {pnet_bin, pnet_bin_size},
            {rnet_param_bin, rnet_param_bin_size}, {rnet_bin, rnet_bin_size},
            {onet_param_bin, onet_param_bin_size}, {onet_bin, onet_bin_size}};
}

MtcnnDetector::MtcnnDetector()
    : min_size(48.f),
      threshold{0.6f, 0.7f, 0.7f},
      nms_threshold{0.5f, 0.7f, 0.7f},
      factor(0.709f),
      mean_vals{127.5f, 127.5f, 127.5f},
      norm_vals{0.0078431f, 0.0078431f, 0.0078431f},
      cell_size(0),
      num_threads(4) {}

int MtcnnDetector::CreateNetColor() { return CreateNetColor(MtcnnBlobs::Embedded()); }

int MtcnnDetector::CreateNetColor(const MtcnnBlobs& blobs) {
    // Set before the loads, so it is 20 even when a load fails.
    cell_size = 20;
    if (!load(Pnet, blobs.pnet_param, blobs.pnet_model)) return -1;
    if (!load(Rnet, blobs.rnet_param, blobs.rnet_model)) return -1;
    if (!load(Onet, blobs.onet_param, blobs.onet_model)) return -1;
    return 0;
}

void MtcnnDetector::SetMinDetSize(int size) { min_size = static_cast<float>(size); }

// The first two stages square their boxes and merge by IoU. The last keeps the regressed shape and
// suppresses with "min", which also drops a box lying mostly inside a better one. An empty stage
// leaves every later stage empty.
std::vector<DetInfo> MtcnnDetector::DetectAll(minicv::Mat& img) {
    const int rows = img.rows;
    const int cols = img.cols;
    std::vector<DetInfo> p = Pnet_Detect(img);
    Refine(p, rows, cols, true);
    Nms(p, nms_threshold[0], "union");
    std::vector<DetInfo> r = Rnet_Detect(img, p);
    Refine(r, rows, cols, true);
    Nms(r, nms_threshold[1], "union");
    std::vector<DetInfo> o = Onet_Detect(img, r);
    Refine(o, rows, cols, false);
    Nms(o, nms_threshold[2], "min");
    return o;
}

ncnn::Mat MtcnnDetector::NetInput(const minicv::Mat& img) const {
    // The grey image is repeated into three channels before normalising.
    ncnn::Mat in = ncnn::Mat::from_pixels(img.data, ncnn::Mat::PIXEL_GRAY2BGR, img.cols, img.rows);
    in.substract_mean_normalize(mean_vals, norm_vals);
    return in;
}

// Worked case: rows 360, cols 320, min_size 51 and cell_size 20 give s = 0.392 and e = 125.5; e
// then becomes 89.0, 63.1, 44.7, 31.7, 22.5 and 15.9, so six scales are kept. e is the short side
// of the level, and e stops above 20 so that the smallest level still holds one 20-pixel cell.
std::vector<double> MtcnnDetector::PyramidScales(int rows, int cols) const {
    std::vector<double> scales;
    double s = static_cast<double>(cell_size) / min_size;
    float e = static_cast<float>(std::min(rows, cols) * s);
    // min_size is at least 1 in practice; the bound keeps a degenerate value from looping long.
    while (e > 20.f && scales.size() < 64) {
        scales.push_back(s);
        e *= factor;
        s *= static_cast<double>(factor);
    }
    return scales;
}

std::vector<DetInfo> MtcnnDetector::Pnet_Detect(minicv::Mat& img) {
    std::vector<DetInfo> result;
    if (!img.data || img.rows <= 0 || img.cols <= 0) return result;
    // Each level is resized from the original image. A level that cannot be resized or extracted
    // is skipped, and the other levels still run.
    for (double s : PyramidScales(img.rows, img.cols)) {
        const int w = static_cast<int>(s * img.cols);
        const int h = static_cast<int>(s * img.rows);
        minicv::Mat level;
        minicv::resize(img, level, minicv::Size(w, h));
        if (!level.data) continue;

        ncnn::Extractor ex = Pnet.create_extractor();
        ex.set_num_threads(num_threads);
        ex.set_light_mode(true);
        ex.input(0, NetInput(level));
        ncnn::Mat score, location;
        if (ex.extract(kPnetScore, score) != 0 || ex.extract(kPnetReg, location) != 0) continue;

        std::vector<DetInfo> boxes =
            GenerateBbox(score, location, static_cast<float>(s), threshold[0]);
        // Only duplicates within this level are removed here; overlaps between levels are removed
        // by the Nms calls in DetectAll.
        Nms(boxes, kLevelNms, "union");
        result.insert(result.end(), boxes.begin(), boxes.end());
    }
    return result;
}

std::vector<DetInfo> MtcnnDetector::GenerateBbox(ncnn::Mat& score, ncnn::Mat& location, float scale,
                                                 float thresh) {
    std::vector<DetInfo> boxes;
    // A regression map that does not cover the score map (a malformed network) proposes nothing.
    if (score.empty() || location.empty() || location.c < 4 || location.w < score.w ||
        location.h < score.h) {
        return boxes;
    }
    const float inv = 1.f / scale;
    const ncnn::Mat scores = score.channel(0);
    for (int i = 0; i < score.h; ++i) {
        const float* row = scores.row(i);
        for (int j = 0; j < score.w; ++j) {
            // The negated test also rejects a NaN score.
            if (!(row[j] > thresh)) continue;
            DetInfo b;
            b.score = row[j];
            // Score cell (i, j) maps to a 20-pixel window at stride 4 in level pixels; at scale
            // 0.5, j = 10 gives x1 = 82 and x2 = 122.
            b.x1 = round_to_int(static_cast<float>(1 + 4 * j) * inv);
            b.x2 = round_to_int(static_cast<float>(21 + 4 * j) * inv);
            b.y1 = round_to_int(static_cast<float>(1 + 4 * i) * inv);
            b.y2 = round_to_int(static_cast<float>(21 + 4 * i) * inv);
            // This area is (x2 - x1) * (y2 - y1), not inclusive; it is the area the per-level Nms
            // uses, and Refine sets a new one later.
            b.area = static_cast<float>(b.x2 - b.x1) * static_cast<float>(b.y2 - b.y1);
            // Read at the same cell; the size check above keeps i and j inside the regression map.
            for (int k = 0; k < 4; ++k) b.reg[k] = location.channel(k).row(i)[j];
            boxes.push_back(b);
        }
    }
    return boxes;
}

void MtcnnDetector::Refine(std::vector<DetInfo>& boxes, int rows, int cols, bool square) {
    std::vector<DetInfo> kept;
    kept.reserve(boxes.size());
    for (DetInfo b : boxes) {
        const float bw = static_cast<float>(b.x2 - b.x1 + 1);
        const float bh = static_cast<float>(b.y2 - b.y1 + 1);
        // fma rounds reg * width + x1 only once.
        float x1 = std::fma(b.reg[0], bw, static_cast<float>(b.x1));
        float y1 = std::fma(b.reg[1], bh, static_cast<float>(b.y1));
        float x2 = std::fma(b.reg[2], bw, static_cast<float>(b.x2));
        float y2 = std::fma(b.reg[3], bh, static_cast<float>(b.y2));
        // Squaring keeps the centre and uses the longer side: 10..29 by 10..49 (w 20, h 40)
        // becomes 0..39 by 10..49. The clamping below can make a box non-square again.
        if (square) {
            const float w = x2 - x1 + 1.f;
            const float h = y2 - y1 + 1.f;
            const float side = std::max(w, h);
            x1 = static_cast<float>(x1 + w * 0.5 - side * 0.5);
            y1 = static_cast<float>(y1 + h * 0.5 - side * 0.5);
            x2 = side + x1 - 1.f;
            y2 = side + y1 - 1.f;
        }
        b.x1 = std::max(round_to_int(x1), 0);
        b.y1 = std::max(round_to_int(y1), 0);
        b.x2 = std::min(round_to_int(x2), cols - 1);
        b.y2 = std::min(round_to_int(y2), rows - 1);
        // Crossed corners mean the regression moved the box wholly out of the image: nothing to
        // crop or report.
        if (b.x2 < b.x1 || b.y2 < b.y1) continue;
        // Inclusive area, unlike the one GenerateBbox sets.
        b.area = static_cast<float>(b.x2 - b.x1 + 1) * static_cast<float>(b.y2 - b.y1 + 1);
        kept.push_back(b);
    }
    boxes.swap(kept);
}

// Worked case: 0..9 and 5..14 on the same rows 0..9, each of area 100, overlap 5 x 10 = 50, giving
// 50 / 150 = 0.33 for "union" and 0.5 for "min"; an unknown kind gives 0, so Nms then removes
// nothing.
float MtcnnDetector::calcIOU(DetInfo a, DetInfo b, const std::string& kind) {
    int iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    iw = iw < 0 ? 0 : iw + 1;
    int ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    ih = ih < 0 ? 0 : ih + 1;
    const float inter = static_cast<float>(iw * ih);
    if (kind == "union") return inter / (a.area + b.area - inter);
    if (kind == "min") return inter / std::min(a.area, b.area);
    return 0.f;
}

bool MtcnnDetector::cmpScore(DetInfo a, DetInfo b) { return a.score > b.score; }

void MtcnnDetector::Nms(std::vector<DetInfo>& boxes, float thresh, const std::string& kind) {
    // std::sort is not stable, so boxes with equal scores end up in an unspecified order.
    std::sort(boxes.begin(), boxes.end(), cmpScore);
    std::vector<char> removed(boxes.size(), 0);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (removed[i]) continue;
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            // Greedy pass: only boxes still kept suppress later, lower-scored ones; the quadratic
            // loop is fine for small candidate counts.
            if (!removed[j] && calcIOU(boxes[i], boxes[j], kind) > thresh) removed[j] = 1;
        }
    }
    size_t n = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        // Compaction keeps the score order.
        if (!removed[i]) boxes[n++] = boxes[i];
    }
    boxes.resize(n);
}

std::vector<DetInfo> MtcnnDetector::RefineStage(const ncnn::Net& net, minicv::Mat& img,
                                                std::vector<DetInfo>& boxes, int input_size,
                                                int score_blob, int reg_blob, float thresh) {
    std::vector<DetInfo> result;
    // Boxes are taken by reference, so a passing box's score and regression are also written into
    // the caller's vector; the result keeps input order until DetectAll's Nms sorts it.
    for (DetInfo& b : boxes) {
        minicv::Rect_<int> rect(b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
        minicv::Mat crop = minicv::pad_crop_image(img, rect);
        minicv::Mat patch;
        minicv::resize(crop, patch, minicv::Size(input_size, input_size));
        if (!patch.data) continue;

        ncnn::Extractor ex = net.create_extractor();
        ex.set_num_threads(num_threads);
        ex.set_light_mode(true);
        ex.input(0, NetInput(patch));
        ncnn::Mat score, reg;
        if (ex.extract(score_blob, score) != 0 || ex.extract(reg_blob, reg) != 0) continue;
        // This guard comes before score[0] and reg[0..3] are read.
        if (score.total() < 1 || reg.total() < 4) continue;

        if (score[0] > thresh) {
            for (int k = 0; k < 4; ++k) b.reg[k] = reg[k];
            b.score = score[0];
            result.push_back(b);
        }
    }
    return result;
}

std::vector<DetInfo> MtcnnDetector::Rnet_Detect(minicv::Mat& img, std::vector<DetInfo>& boxes) {
    // Threshold 0.7 by default, from threshold[1]; the third stage uses threshold[2].
    return RefineStage(Rnet, img, boxes, kRnetSize, kRnetScore, kRnetReg, threshold[1]);
}

std::vector<DetInfo> MtcnnDetector::Onet_Detect(minicv::Mat& img, std::vector<DetInfo>& boxes) {
    return RefineStage(Onet, img, boxes, kOnetSize, kOnetScore, kOnetReg, threshold[2]);
}
