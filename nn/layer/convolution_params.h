// Parameters shared by Convolution and ConvolutionDepthWise, with ncnn's numeric ids.
#pragma once

#include "kernels/activation.h"
#include "kernels/gemm.h"
#include "kernels/padding.h"
#include "layer.h"
#include "modelbin.h"
#include "ncnn/mat.h"
#include "paramdict.h"

namespace ncnn {

namespace conv_param {
constexpr int kNumOutput = 0;
constexpr int kKernelW = 1;
constexpr int kDilationW = 2;
constexpr int kStrideW = 3;
constexpr int kPadLeft = 4;
constexpr int kBiasTerm = 5;
constexpr int kWeightDataSize = 6;
constexpr int kGroup = 7;
constexpr int kInt8ScaleTerm = 8;
constexpr int kActivationType = 9;
constexpr int kActivationParams = 10;
constexpr int kKernelH = 11;
constexpr int kDilationH = 12;
constexpr int kStrideH = 13;
constexpr int kPadTop = 14;
constexpr int kPadRight = 15;
constexpr int kPadBottom = 16;
constexpr int kPadValue = 18;
constexpr int kDynamicWeight = 19;
}  // namespace conv_param

struct ConvolutionParams {
    int num_output = 0;
    kernels::ConvGeometry geometry;
    kernels::Pads pads;
    float pad_value = 0.f;
    int bias_term = 0;
    int weight_data_size = 0;
    kernels::Activation activation;

    // Reads the shared ids; -1 for values out of range, quantised or dynamic weights.
    int load(const ParamDict& pd);

    // Resolves the pads for this input and shapes the output; 0, -1 when the input is too
    // small, -100 on a failed allocation.
    int shape(const Mat& bottom, kernels::Pads& pads_used, Mat& top) const;

    // Reads the weights (tagged) and, with a bias term, the bias (raw); 0 or -1.
    int load_weights(ModelBin& mb, Mat& weight_data, Mat& bias_data) const;

    // The epilogue that finishes top with the tail and this layer's own ReLU; false when the
    // tail's addend is not shaped as top.
    bool epilogue(const Mat& top, const FusedTail& tail, kernels::Epilogue& ep) const;
    // This layer's own activation over every output plane, unless the epilogue applied it.
    void activate(Mat& top) const;
};

}  // namespace ncnn
