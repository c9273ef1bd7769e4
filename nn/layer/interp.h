// Interp (ncnn type 50): bilinear resize of each channel, by scale or to a fixed output size,
// with half-pixel centres or with corners aligned. A 1-D input (one value per channel) gives a
// 3-D output of constant planes; a 2-D input is resized along w only. Nearest, bicubic and
// sizes taken from a second bottom are refused.
#pragma once

#include "layer.h"

namespace ncnn {

namespace interp_param {
constexpr int kResizeType = 0;
constexpr int kHeightScale = 1;
constexpr int kWidthScale = 2;
constexpr int kOutputHeight = 3;
constexpr int kOutputWidth = 4;
constexpr int kDynamicTargetSize = 5;
constexpr int kAlignCorner = 6;
}  // namespace interp_param

class Interp : public Layer {
  public:
    enum ResizeType { kBilinear = 2 };

    int load_param(const ParamDict& pd) override;
    int forward(const Mat& bottom, Mat& top) const override;

    float height_scale = 1.f;
    float width_scale = 1.f;
    int output_height = 0;
    int output_width = 0;
    int align_corner = 0;
};

namespace kernels {
// Bilinear resize of each channel of src (w x h planes, cstep apart) into dst's channels
// (shaped by the caller). The shared core of Interp and resize_bilinear.
void resize_bilinear_planes(const Mat& src, Mat& dst, bool align_corner);
// A 3-D src resized to w x h, a 2-D src along w only (h ignored); dst shares src when the size
// is unchanged. 0, -1 for an empty or 1-D src or a non-positive size, -100 on a failed allocation.
int resize_bilinear_blob(const Mat& src, Mat& dst, int w, int h, bool align_corner);
}  // namespace kernels

}  // namespace ncnn
