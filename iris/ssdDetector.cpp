// Iris-box detector: anchors, network run, box decoding, squaring and mapping to the eye image.
#include "ssdDetector.h"

#include <ncnn/net.h>

#include <algorithm>
#include <cmath>

#include "embedded_models.h"
#include "osiTrunc.h"

namespace qzIrisAlg {

namespace {
// Blob indices in the compiled-in model; ex.input and ex.extract address blobs by these numbers.
constexpr int kInputBlob = 0;
constexpr int kBoxesBlob = 119;
constexpr int kScoresBlob = 125;
}  // namespace

struct SSDDetector::Network {
    ncnn::Net net;
};

SSDDetector::SSDDetector() : m_network(std::make_unique<Network>()) {}

SSDDetector::~SSDDetector() {
    m_network->net.clear();
    // Swapping with an empty vector releases the anchors' storage as well as their elements.
    std::vector<box>().swap(anchors);
}

int SSDDetector::Init(int width, int height) {
    m_network->net.load_param(RFB_Final_onnx_param_bin, RFB_Final_onnx_param_bin_size);
    m_network->net.load_model(RFB_Final_onnx_bin, RFB_Final_onnx_bin_size);

    const int shorter = std::min(width, height);
    const int longer = std::max(width, height);
    // The larger scale factor brings the shorter side to at least 192 and the longer side to at
    // least 256. For 640 x 480 both factors are 0.4, which gives a 256 x 192 network input.
    const float f = std::max(static_cast<float>(short_base) / static_cast<float>(shorter),
                             static_cast<float>(long_base) / static_cast<float>(longer));
    in_width = static_cast<int>(static_cast<float>(width) * f);
    in_height = static_cast<int>(static_cast<float>(height) * f);

    // Anchors are built for the network input size because boxes are decoded in input pixels.
    create_anchor_rfb200(in_width, in_height);
    src_width = width;
    src_height = height;
    return 0;
}

void SSDDetector::create_anchor_rfb200(int width, int height) {
    anchors.clear();
    struct Level {
        int stride;
        std::vector<int> sizes;
    };
    static const Level kLevels[] = {
        {8, {8, 12, 16}}, {16, {20, 32}}, {32, {48, 64}}, {64, {80, 128, 160}}};

    const double w = width;
    const double h = height;
    // The loop order (level, row, column, size) must match the network's output rows, since
    // DetectBbox decodes row i against anchors[i]. A 256 x 192 input gives 32x24x3, 16x12x2, 8x6x2
    // and 4x3x3 anchors, 2820 in all.
    for (const Level& level : kLevels) {
        const float s = static_cast<float>(level.stride);
        const int rows = static_cast<int>(std::ceil(static_cast<float>(height) / s));
        const int cols = static_cast<int>(std::ceil(static_cast<float>(width) / s));
        for (int j = 0; j < rows; ++j) {
            for (int k = 0; k < cols; ++k) {
                for (int t : level.sizes) {
                    box a;
                    // Example: stride 8 and column 0 give cx = 4 / 256 = 0.015625; size 16 gives w
                    // = 16 / 256 and h = 16 / 192, a square in input pixels.
                    a.cx = static_cast<float>((k + 0.5) * level.stride / w);
                    a.cy = static_cast<float>((j + 0.5) * level.stride / h);
                    a.w = static_cast<float>(t / w);
                    a.h = static_cast<float>(t / h);
                    anchors.push_back(a);
                }
            }
        }
    }
}

void SSDDetector::DetectBbox(minicv::Mat& img, std::vector<bbox>& out) const {
    // The grey image is copied into three equal channels. img must already be in_width x
    // in_height, which DetectAll ensures by resizing; normalisation maps 0..255 to about -1..1.
    ncnn::Mat in = ncnn::Mat::from_pixels(img.data, ncnn::Mat::PIXEL_GRAY2BGR, in_width, in_height);
    in.substract_mean_normalize(mean_vals, norm_vals);

    ncnn::Extractor ex = m_network->net.create_extractor();
    ex.set_light_mode(true);
    ex.set_num_threads(num_threads);
    ex.input(kInputBlob, in);
    ncnn::Mat boxes;
    ncnn::Mat scores;
    ex.extract(kBoxesBlob, boxes);
    ex.extract(kScoresBlob, scores);
    // A model that did not load gives no output; that reads as no iris.
    if (boxes.empty() || scores.empty() || boxes.w < 4 || scores.w < 2) return;

    // Taking the smallest of the three counts keeps every index inside anchors and both outputs if
    // their sizes disagree.
    const size_t rows =
        std::min({anchors.size(), static_cast<size_t>(boxes.h), static_cast<size_t>(scores.h)});
    const float W = static_cast<float>(in_width);
    const float H = static_cast<float>(in_height);
    std::vector<bbox> found;
    for (size_t i = 0; i < rows; ++i) {
        const float* score_row = static_cast<const float*>(scores.data) + i * scores.w;
        // The negated comparison also drops a score that is not a number; only scores strictly
        // above the threshold are decoded.
        if (!(score_row[1] > score_threshold)) continue;
        const float* b = static_cast<const float*>(boxes.data) + i * boxes.w;
        found.push_back(DecodeBox(anchors[i], b, score_row[1], W, H));
    }
    std::sort(found.begin(), found.end(), cmp);

    // With topk 1, the default, suppression is skipped, because only the best box can be kept
    // anyway.
    if (topk == 1) {
        if (!found.empty()) out.push_back(found.front());
        return;
    }
    nms(found, iou_threshold);
    // A negative topk keeps nothing.
    const size_t keep = std::min(found.size(), static_cast<size_t>(std::max(topk, 0)));
    out.insert(out.end(), found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep));
}

bbox SSDDetector::DecodeBox(const box& a, const float* b, float score, float W, float H) {
    // Offsets are scaled by 0.1 for the centre and 0.2 for the log size. Anchor cx 0.5, w 0.25
    // with b[0] = 1 and b[2] = 0 gives cx 0.525 and bw 0.25, so x1 = 102.4 and x2 = 166.4 at W =
    // 256.
    const float cx = static_cast<float>(std::fma(b[0] * 0.1, static_cast<double>(a.w), a.cx));
    const float cy = static_cast<float>(std::fma(b[1] * 0.1, static_cast<double>(a.h), a.cy));
    const float bw = static_cast<float>(a.w * std::exp(b[2] * 0.2));
    const float bh = static_cast<float>(a.h * std::exp(b[3] * 0.2));
    bbox r{};
    // Corners are clipped to 0..W and 0..H but not rounded.
    r.x1 = std::max((cx - bw * 0.5f) * W, 0.0f);
    r.y1 = std::max((cy - bh * 0.5f) * H, 0.0f);
    r.x2 = std::min((cx + bw * 0.5f) * W, W);
    r.y2 = std::min((cy + bh * 0.5f) * H, H);
    r.score = score;
    return r;
}

DetInfo SSDDetector::MapToImage(const bbox& b, int cols, int rows, int in_w, int in_h) {
    const float fc = static_cast<float>(cols);
    const float fr = static_cast<float>(rows);
    // A coordinate that is not a number (from a network output that is not one) stays one
    // through the limits and converts to 0.
    auto to_pixel = [](float v, float limit) {
        return truncToInt(std::min(std::max(v, 0.0f), limit - 1.0f));
    };
    DetInfo d{};
    d.score = b.score;
    // For 256 x 192 mapped to 640 x 480 both scales are 2.5, so x2 = 166.4 becomes 416 and is then
    // held within 0..639.
    d.x1 = to_pixel(fc * b.x1 / static_cast<float>(in_w), fc);
    d.x2 = to_pixel(fc * b.x2 / static_cast<float>(in_w), fc);
    d.y1 = to_pixel(fr * b.y1 / static_cast<float>(in_h), fr);
    d.y2 = to_pixel(fr * b.y2 / static_cast<float>(in_h), fr);
    return d;
}

// Greedy suppression over boxes sorted by score: each kept box removes every later box whose
// overlap ratio reaches threshold, and a removed box suppresses nothing.
void SSDDetector::nms(std::vector<bbox>& boxes, float threshold) {
    for (size_t j = 0; j < boxes.size(); ++j) {
        for (size_t k = j + 1; k < boxes.size();) {
            // The references are taken again on each pass because erase moves the elements after
            // k.
            const bbox& a = boxes[j];
            const bbox& b = boxes[k];
            const float area_a = (a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1);
            const float area_b = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
            const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1) + 1);
            const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1);
            const float inter = iw * ih;
            // k is not advanced after an erase, because the next box has moved into slot k.
            if (inter / (area_a + area_b - inter) >= threshold) {
                boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
    }
}

void SSDDetector::ConvertToSquare(std::vector<bbox>& boxes) {
    for (bbox& b : boxes) {
        const float w = b.x2 - b.x1;
        const float h = b.y2 - b.y1;
        // The square keeps the centre and takes the longer side: w = 40 and h = 50 move x1 left by
        // 5 and give 50 x 50. It is not clipped again, so it may extend past the input.
        const float side = std::max(w, h);
        b.x1 = static_cast<float>(b.x1 + w * 0.5 - side * 0.5);
        b.y1 = static_cast<float>(b.y1 + h * 0.5 - side * 0.5);
        b.x2 = side + b.x1;
        b.y2 = side + b.y1;
    }
}

std::vector<DetInfo> SSDDetector::DetectAll(minicv::Mat& img) const {
    std::vector<DetInfo> result;
    minicv::Mat resized;
    minicv::Size size;
    size.width = in_width;
    size.height = in_height;
    minicv::resize(img, resized, size, 0.0f, 0.0f, 0);
    // A failed resize leaves no data, which reads as no detection.
    if (resized.data == nullptr) return result;

    std::vector<bbox> boxes;
    DetectBbox(resized, boxes);
    if (boxes.empty()) return result;
    // Squaring is done in input pixels. With equal scales on both axes, as for 640 x 480, the
    // mapped box stays square unless MapToImage clamps it.
    ConvertToSquare(boxes);

    for (const bbox& b : boxes) {
        result.push_back(MapToImage(b, img.cols, img.rows, in_width, in_height));
    }
    return result;
}

}  // namespace qzIrisAlg
