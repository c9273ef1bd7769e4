// The inner kernels of one instruction set, and the choice of the best set this CPU runs.
#pragma once

#include <cstddef>

#include "kernels/epilogue.h"

namespace ncnn {
namespace kernels {

struct KernelSet {
    const char* name;   // "generic", "avx2", "avx512": for test traces and benchmarks
    int block_columns;  // output columns of one register tile (the sgemm panel width)
    void (*sgemm)(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
                  const float* bias, float* C, int ldc, const Epilogue& ep);
    void (*sgemv)(int M, int K, const float* A, int lda, const float* x, const float* bias,
                  float* y);
    // The same product, each y[i] summed from the bias in order of k with the bits sgemm gives
    // a column (see kernels_impl.inl).
    void (*sgemv_in_order)(int M, int K, const float* A, int lda, const float* x, const float* bias,
                           float* y);
    // The input unpadded, its border given (see kernels_impl.inl).
    int (*conv2d_direct)(const float* in, int inw, int inh, int inch, size_t in_cstep, int pad_left,
                         int pad_top, int pad_right, int pad_bottom, float pad_value,
                         const float* weights, const float* bias, int outch, int kernel_w,
                         int kernel_h, int dilation_w, int dilation_h, int stride_w, int stride_h,
                         float* out, int outw, int outh, size_t out_cstep, const Epilogue& ep);
    // A stride-1 convolution of a padded input (pw x ph) whose outputs span at most one vector
    // on the padded grid: (outh - 1) * pw + outw <= block_columns / 2 (see kernels_impl.inl).
    int (*conv2d_narrow)(const float* in, int pw, int ph, int inch, size_t in_cstep,
                         const float* weights, const float* bias, int outch, int kernel_w,
                         int kernel_h, int dilation_w, int dilation_h, float* out, int outw,
                         int outh, size_t out_cstep, const Epilogue& ep);
    void (*depthwise_conv2d)(const float* in, int inw, int inh, int channels, size_t in_cstep,
                             const float* weights, const float* bias, int kernel_w, int kernel_h,
                             int dilation_w, int dilation_h, int stride_w, int stride_h,
                             int pad_left, int pad_top, float* out, int outw, int outh,
                             size_t out_cstep, const Epilogue& ep);
};

// The portable build of the kernels (whatever the compiler's baseline vectorises to).
const KernelSet& generic_kernels();
// The AVX2 + FMA build on x86-64; null elsewhere or when the CPU lacks them.
const KernelSet* x86_avx2_kernels();
// The AVX-512 (F, DQ, VL) build on x86-64; null elsewhere or when the CPU lacks it.
const KernelSet* x86_avx512_kernels();
// The set used by the layers: the widest this CPU runs, chosen once.
const KernelSet& active_kernels();

}  // namespace kernels
}  // namespace ncnn
