// Convolution lowered to matrix products, and the plain references of every kernel.
#include "kernels/gemm.h"

#include <memory>
#include <new>
#include <vector>

#include "kernels/kernel_set.h"

namespace ncnn {
namespace kernels {

void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, const float* bias,
           float* C, int ldc) {
    active_kernels().sgemm(M, N, K, A, lda, B, ldb, bias, C, ldc);
}

void sgemm_reference(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
                     const float* bias, float* C, int ldc) {
    for (int i = 0; i < M; i++) {
        for (int j = 0; j < N; j++) {
            float sum = bias ? bias[i] : 0.f;
            for (int k = 0; k < K; k++)
                sum += A[static_cast<size_t>(i) * lda + k] * B[static_cast<size_t>(k) * ldb + j];
            C[static_cast<size_t>(i) * ldc + j] = sum;
        }
    }
}

void sgemv(int M, int K, const float* A, int lda, const float* x, const float* bias, float* y) {
    active_kernels().sgemv(M, K, A, lda, x, bias, y);
}

namespace {

// Lays the receptive fields of channels [c0, c0 + inch) out as a K x N matrix
// (K = inch*kh*kw, N = outw*outh).
// With a horizontal stride s > 1 each input row is first split into its s column phases
// (columns p, p + s, p + 2s...), so that every row of the matrix is a contiguous copy instead of
// a strided gather.
void im2col(const Mat& in, int c0, int inch, const ConvGeometry& g, int outw, int outh,
            float* col) {
    const size_t n = static_cast<size_t>(outw) * outh;
    const int s = g.stride_w;
    const int phase_w = (in.w + s - 1) / s;
    std::vector<float> phases;
    if (s > 1) phases.resize(static_cast<size_t>(s) * in.h * phase_w);
    for (int ic = 0; ic < inch; ic++) {
        const float* src = in.channel(c0 + ic);
        if (s > 1) {
            for (int y = 0; y < in.h; y++) {
                const float* row = src + static_cast<size_t>(y) * in.w;
                for (int p = 0; p < s; p++) {
                    float* dst = phases.data() + (static_cast<size_t>(p) * in.h + y) * phase_w;
                    for (int x = 0; p + x * s < in.w; x++) dst[x] = row[p + x * s];
                }
            }
        }
        for (int ky = 0; ky < g.kernel_h; ky++) {
            for (int kx = 0; kx < g.kernel_w; kx++) {
                float* rowp =
                    col + ((static_cast<size_t>(ic) * g.kernel_h + ky) * g.kernel_w + kx) * n;
                const int off = kx * g.dilation_w;
                for (int oy = 0; oy < outh; oy++) {
                    const int y = oy * g.stride_h + ky * g.dilation_h;
                    const float* line =
                        s > 1 ? phases.data() +
                                    (static_cast<size_t>(off % s) * in.h + y) * phase_w + off / s
                              : src + static_cast<size_t>(y) * in.w + off;
                    float* d = rowp + static_cast<size_t>(oy) * outw;
                    for (int ox = 0; ox < outw; ox++) d[ox] = line[ox];
                }
            }
        }
    }
}

}  // namespace

int conv2d(const Mat& padded, const float* weights, const float* bias, int group,
           const ConvGeometry& g, Mat& out) {
    const int inch = padded.c / group, outch = out.c / group;
    const bool pointwise = g.kernel_w == 1 && g.kernel_h == 1 && g.stride_w == 1 &&
                           g.stride_h == 1 && padded.w == out.w && padded.h == out.h;
    // Reading the input in place pays off on wide output rows: each row's last partial block of
    // 16 columns is copied, and narrow rows are mostly that. A 1x1 convolution is better served
    // by packed panels, which its many output channels reuse from the first-level cache.
    constexpr int kBlock = 16;
    if (group == 1 && !pointwise && (out.w >= 4 * kBlock || out.w % kBlock == 0)) {
        return active_kernels().conv2d_direct(padded, padded.w, padded.h, padded.c, padded.cstep,
                                              weights, bias, out.c, g.kernel_w, g.kernel_h,
                                              g.dilation_w, g.dilation_h, g.stride_w, g.stride_h,
                                              out, out.w, out.h, out.cstep);
    }
    const int K = inch * g.kernel_w * g.kernel_h;
    const int N = out.w * out.h;
    // Not zero-filled: im2col writes every element.
    std::unique_ptr<float[]> col;
    if (!pointwise) {
        col.reset(new (std::nothrow) float[static_cast<size_t>(K) * N]);
        if (!col) return -100;
    }
    for (int gi = 0; gi < group; gi++) {
        const float* B;
        int ldb;
        if (pointwise) {
            // A 1x1 convolution reads the channels in place: row k of B is channel k.
            B = padded.channel(gi * inch);
            ldb = static_cast<int>(padded.cstep);
        } else {
            im2col(padded, gi * inch, inch, g, out.w, out.h, col.get());
            B = col.get();
            ldb = N;
        }
        const float* A = weights + static_cast<size_t>(gi) * outch * K;
        float* C = out.channel(gi * outch);
        sgemm(outch, N, K, A, K, B, ldb, bias ? bias + gi * outch : nullptr, C,
              static_cast<int>(out.cstep));
    }
    return 0;
}

void conv2d_reference(const Mat& padded, const float* weights, const float* bias, int group,
                      const ConvGeometry& g, Mat& out) {
    const int inch = padded.c / group, outch = out.c / group;
    for (int oc = 0; oc < out.c; oc++) {
        const int gi = oc / outch;
        const float* kw = weights + static_cast<size_t>(oc) * inch * g.kernel_h * g.kernel_w;
        float* dst = out.channel(oc);
        for (int oy = 0; oy < out.h; oy++) {
            for (int ox = 0; ox < out.w; ox++) {
                float sum = bias ? bias[oc] : 0.f;
                for (int ic = 0; ic < inch; ic++) {
                    const float* src = padded.channel(gi * inch + ic);
                    for (int ky = 0; ky < g.kernel_h; ky++) {
                        for (int kx = 0; kx < g.kernel_w; kx++) {
                            const int y = oy * g.stride_h + ky * g.dilation_h;
                            const int x = ox * g.stride_w + kx * g.dilation_w;
                            sum += kw[(ic * g.kernel_h + ky) * g.kernel_w + kx] *
                                   src[static_cast<size_t>(y) * padded.w + x];
                        }
                    }
                }
                dst[static_cast<size_t>(oy) * out.w + ox] = sum;
            }
        }
    }
}

void depthwise_conv2d(const Mat& in, const float* weights, const float* bias, const ConvGeometry& g,
                      int pad_left, int pad_top, Mat& out) {
    active_kernels().depthwise_conv2d(in, in.w, in.h, in.c, in.cstep, weights, bias, g.kernel_w,
                                      g.kernel_h, g.dilation_w, g.dilation_h, g.stride_w,
                                      g.stride_h, pad_left, pad_top, out, out.w, out.h, out.cstep);
}

}  // namespace kernels
}  // namespace ncnn
