// Pooling (ncnn type 21): max or average, global, with ncnn's padding modes.
#pragma once

#include "kernels/padding.h"
#include "layer.h"

namespace ncnn {

namespace pooling_param {
constexpr int kPoolingType = 0;
constexpr int kKernelW = 1;
constexpr int kStrideW = 2;
constexpr int kPadLeft = 3;
constexpr int kGlobalPooling = 4;
constexpr int kPadMode = 5;
constexpr int kAvgPoolCountIncludePad = 6;
constexpr int kAdaptivePooling = 7;
constexpr int kKernelH = 11;
constexpr int kStrideH = 12;
constexpr int kPadTop = 13;
constexpr int kPadRight = 14;
constexpr int kPadBottom = 15;
}  // namespace pooling_param

class Pooling : public Layer {
  public:
    enum Type { kMax = 0, kAverage = 1 };
    // Full: output sizes rounded up (extra rows/columns past the bottom/right edge); valid:
    // rounded down; same upper / lower: as in convolution.
    enum PadMode { kFull = 0, kValid = 1, kSameUpper = 2, kSameLower = 3 };

    int load_param(const ParamDict& pd) override;
    int forward(const Mat& bottom, Mat& top) const override;

    int pooling_type = kMax;
    int kernel_w = 0, kernel_h = 0;
    int stride_w = 1, stride_h = 1;
    kernels::Pads pads;
    int global_pooling = 0;
    int pad_mode = kFull;
    int avgpool_count_include_pad = 0;
};

}  // namespace ncnn
