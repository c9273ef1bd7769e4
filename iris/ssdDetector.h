// Iris-box detector: a single-shot anchor-box network that finds the iris in a 640 x 480 eye
// image and reports the best box, made square, in eye-image pixels.
#pragma once

#include <memory>
#include <vector>

#include "miniOpencv.h"

namespace qzIrisAlg {

// An anchor: centre and size as fractions of the network input width (cx, w) and height (cy, h).
struct box {
    float cx;
    float cy;
    float w;
    float h;
};

// A detected box in network-input pixels; the ten trailing values are never set nor read.
struct bbox {
    float x1;
    float y1;
    float x2;
    float y2;
    float score;
    float unused[10];
};

// The detector's result; area and reg carry no meaning here.
struct DetInfo {
    float score;
    int x1;
    int x2;
    int y1;
    int y2;
    float area;
    float reg[4];
};

class SSDDetector {
  public:
    SSDDetector();
    ~SSDDetector();
    SSDDetector(const SSDDetector&) = delete;
    SSDDetector& operator=(const SSDDetector&) = delete;

    // Loads the compiled-in model, sets the network input size and builds the anchors.
    // Always 0. Must finish before the first detection.
    int Init(int width, int height);
    void create_anchor_rfb200(int width, int height);

    // Detection on a one-channel eye image; empty when no box scores above the threshold.
    // Reads members only, so any number of threads may call it at once.
    std::vector<DetInfo> DetectAll(minicv::Mat& img) const;
    // Runs the network on an image of the input size and appends the kept boxes to out.
    void DetectBbox(minicv::Mat& img, std::vector<bbox>& out) const;

    // One network output row decoded against its anchor, in input pixels of size W x H.
    static bbox DecodeBox(const box& anchor, const float* offsets, float score, float W, float H);
    // A box in input pixels mapped to an image of cols x rows, clamped to its pixels.
    static DetInfo MapToImage(const bbox& b, int cols, int rows, int in_w, int in_h);

    static void nms(std::vector<bbox>& boxes, float threshold);
    static void ConvertToSquare(std::vector<bbox>& boxes);
    static bool cmp(bbox a, bbox b) { return a.score > b.score; }

    int input_width() const { return in_width; }
    int input_height() const { return in_height; }
    const std::vector<box>& anchor_list() const { return anchors; }

  private:
    int src_width = 0;
    int src_height = 0;
    int short_base = 192;
    int long_base = 256;
    int in_width = 0;
    int in_height = 0;
    int num_threads = 1;
    float iou_threshold = 0.4f;
    float score_threshold = 0.7f;
    float mean_vals[3] = {127.5f, 127.5f, 127.5f};
    float norm_vals[3] = {0.0078431f, 0.0078431f, 0.0078431f};
    int topk = 1;
    struct Network;  // the loaded network, kept out of this header
    std::unique_ptr<Network> m_network;
    std::vector<box> anchors;
};

}  // namespace qzIrisAlg
