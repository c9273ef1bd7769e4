// The three-network eye detection cascade: a fully convolutional proposal network over an image
// pyramid, then a 24 x 24 and a 48 x 48 network that judge and correct each candidate box.
#pragma once

#include <ncnn/mat.h>
#include <ncnn/net.h>

#include <cstddef>
#include <string>
#include <vector>

#include "miniOpencv.h"

// One candidate box in detection-image pixels; the box covers columns x1..x2 and rows y1..y2.
struct DetInfo {
    float score;  // the last stage's score, 0..1
    int x1;
    int x2;
    int y1;
    int y2;
    float area;    // as set by the last step that computed it (GenerateBbox or Refine)
    float reg[4];  // corrections of x1, y1, x2, y2 in units of the box width / height
};

// The six network blobs the detector loads: parameters and weights of the three stages.
struct MtcnnBlobs {
    struct Blob {
        const unsigned char* data;
        size_t size;
    };
    Blob pnet_param, pnet_model, rnet_param, rnet_model, onet_param, onet_model;

    // The blobs compiled into the program.
    static MtcnnBlobs Embedded();
};

// Not re-entrant: min_size is shared between SetMinDetSize and DetectAll, so one caller at a time.
// The nets are only read after loading.
class MtcnnDetector {
  public:
    MtcnnDetector();

    // Sets cell_size and loads the three networks from the compiled-in blobs (or the given ones).
    // Returns 0 when all six loads succeed, else -1 (stopping at the first failure).
    int CreateNetColor();
    int CreateNetColor(const MtcnnBlobs& blobs);

    void SetMinDetSize(int size);

    // The whole cascade on a one-channel image; boxes sorted by falling score.
    std::vector<DetInfo> DetectAll(minicv::Mat& img);

    // First stage over the pyramid: candidates of every level, each level suppressed on its own.
    std::vector<DetInfo> Pnet_Detect(minicv::Mat& img);
    // Second and third stage: the boxes that pass, with the stage's score and regression.
    std::vector<DetInfo> Rnet_Detect(minicv::Mat& img, std::vector<DetInfo>& boxes);
    std::vector<DetInfo> Onet_Detect(minicv::Mat& img, std::vector<DetInfo>& boxes);

    // Pyramid scales for an image of rows x cols, largest first; empty when the image is too
    // small for the first network at the current min_size.
    std::vector<double> PyramidScales(int rows, int cols) const;

    // Candidates of one pyramid level whose score exceeds thresh, in score-map row-major order.
    std::vector<DetInfo> GenerateBbox(ncnn::Mat& score, ncnn::Mat& location, float scale,
                                      float thresh);
    // Applies the regression, optionally squares, rounds and clamps to the image; drops boxes
    // whose corners cross after clamping (moved wholly out of the image).
    void Refine(std::vector<DetInfo>& boxes, int rows, int cols, bool square);
    // Sorts by falling score and drops every box overlapping a better kept one by more than
    // thresh; kind is "union" or "min".
    void Nms(std::vector<DetInfo>& boxes, float thresh, const std::string& kind);
    // Overlap of two inclusive boxes by their stored areas: "union" (IoU) or "min"; else 0.
    float calcIOU(DetInfo a, DetInfo b, const std::string& kind);
    static bool cmpScore(DetInfo a, DetInfo b);

    float min_size;
    float threshold[3];
    float nms_threshold[3];
    float factor;
    float mean_vals[3];
    float norm_vals[3];
    int cell_size;
    ncnn::Net Pnet;
    ncnn::Net Rnet;
    ncnn::Net Onet;
    int num_threads;

  private:
    // Second or third stage: crops of side input_size, outputs read from the given blobs.
    std::vector<DetInfo> RefineStage(const ncnn::Net& net, minicv::Mat& img,
                                     std::vector<DetInfo>& boxes, int input_size, int score_blob,
                                     int reg_blob, float thresh);
    ncnn::Mat NetInput(const minicv::Mat& img) const;
};
