// Matrix products and convolution kernels: the fast paths the layers run, and the plain
// references they are tested against.
#pragma once

#include "kernels/epilogue.h"
#include "kernels/padding.h"
#include "ncnn/mat.h"

namespace ncnn {
namespace kernels {

// C = A * B (+ bias per row of C): A is M x K (row stride lda), B is K x N (row stride ldb),
// C is M x N (row stride ldc). bias may be null. Register-tiled, B read in panels of the tile
// width. Row i of C is output channel i of the epilogue, whose addend is laid out as C.
void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, const float* bias,
           float* C, int ldc, const Epilogue& ep = Epilogue());
// The same, as three plain loops.
void sgemm_reference(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
                     const float* bias, float* C, int ldc);

// y[i] = dot(A row i, x) + bias[i] for i < M, A row stride lda; bias may be null.
void sgemv(int M, int K, const float* A, int lda, const float* x, const float* bias, float* y);

struct ConvGeometry {
    int kernel_w = 1, kernel_h = 1;
    int dilation_w = 1, dilation_h = 1;
    int stride_w = 1, stride_h = 1;
    int kext_w() const { return dilation_w * (kernel_w - 1) + 1; }
    int kext_h() const { return dilation_h * (kernel_h - 1) + 1; }
};

// Convolution of an already padded 3-D input into out (shaped by the caller), by groups:
// weights in [group][outch/group][inch/group][kh][kw] order, bias per output channel or null.
// The fast form runs one group as a matrix product reading its B rows straight from the input,
// and several groups each through im2col and sgemm (a 1x1 one of a single group sums the
// products of its leading input channels that are constant planes once per output channel, bit
// for bit as the whole product would); the reference loops directly. The epilogue's
// addend, if any, is shaped as out with out's channel step. conv2d returns 0, or -100 when its
// scratch memory cannot be allocated.
int conv2d(const Mat& padded, const float* weights, const float* bias, int group,
           const ConvGeometry& g, Mat& out, const Epilogue& ep = Epilogue());
// The same of an unpadded input with a border of pads filled with pad_value: the direct product
// writes the border into the copy of the input it makes anyway (at strides above 1); the other
// forms run on a padded copy. The pads are resolved ones.
int conv2d(const Mat& in, const Pads& pads, float pad_value, const float* weights,
           const float* bias, int group, const ConvGeometry& g, Mat& out,
           const Epilogue& ep = Epilogue());
void conv2d_reference(const Mat& padded, const float* weights, const float* bias, int group,
                      const ConvGeometry& g, Mat& out);

// Depthwise convolution (group = channels = output channels), weights [c][kh][kw], of an
// unpadded input with a zero border of pad_left columns and pad_top rows (the right and bottom
// pads follow from out's size), never copied out: direct kernels vectorised along output rows,
// or on planes narrower than a vector across channels. The epilogue as for conv2d. Compare with
// conv2d_reference (group = c) on a padded copy.
void depthwise_conv2d(const Mat& in, const float* weights, const float* bias, const ConvGeometry& g,
                      int pad_left, int pad_top, Mat& out, const Epilogue& ep = Epilogue());

}  // namespace kernels
}  // namespace ncnn
