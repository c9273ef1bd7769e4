// Convolution lowered to matrix products, and the plain references of every kernel.
#include "kernels/gemm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kernels/kernel_set.h"
#include "kernels/padding.h"

namespace ncnn {
namespace kernels {

void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, const float* bias,
           float* C, int ldc, const Epilogue& ep) {
    active_kernels().sgemm(M, N, K, A, lda, B, ldb, bias, C, ldc, ep);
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

// dst[x] = src[2x] for x < n; a constant stride lets the compiler vectorise the gather.
void split_stride2(const float* __restrict src, float* __restrict dst, int n) {
    for (int x = 0; x < n; x++) dst[x] = src[2 * x];
}

// The rows an im2col matrix is copied from: for a horizontal stride s > 1 each input row is
// first split into its s column phases (columns p, p + s, p + 2s...), so that every row of the
// matrix is a contiguous copy instead of a strided gather.
class Im2colSource {
  public:
    Im2colSource(const Mat& in, int c0, int inch, int stride)
        : m_base(static_cast<const float*>(in.data) + c0 * in.cstep),
          m_cstep(in.cstep),
          m_w(in.w),
          m_h(in.h),
          m_s(stride),
          m_phase_w((in.w + stride - 1) / stride) {
        if (stride == 1) return;
        // A Mat, so that the buffer comes from the thread's reuse cache.
        m_phases.create(static_cast<int>(static_cast<size_t>(inch) * stride * in.h * m_phase_w));
        if (m_phases.empty()) return;
        for (int ic = 0; ic < inch; ic++) {
            const float* src = in.channel(c0 + ic);
            for (int p = 0; p < stride; p++)
                for (int y = 0; y < in.h; y++) {
                    const float* row = src + static_cast<size_t>(y) * in.w;
                    float* dst = static_cast<float*>(m_phases.data) + phase_index(ic, p, y);
                    const int n = (in.w - p + stride - 1) / stride;
                    if (stride == 2)
                        split_stride2(row + p, dst, n);  // the common case, vectorised
                    else
                        for (int x = 0; x < n; x++) dst[x] = row[p + x * stride];
                }
        }
    }

    // False when the phases could not be allocated.
    bool ok() const { return m_s == 1 || !m_phases.empty(); }

    // Input channel ic, row y, from column off on in steps of the stride.
    const float* line(int ic, int y, int off) const {
        if (m_s == 1) return m_base + ic * m_cstep + static_cast<size_t>(y) * m_w + off;
        return static_cast<float*>(m_phases.data) + phase_index(ic, off % m_s, y) + off / m_s;
    }

  private:
    size_t phase_index(int ic, int p, int y) const {
        return ((static_cast<size_t>(ic) * m_s + p) * m_h + y) * m_phase_w;
    }

    const float* m_base;
    size_t m_cstep;
    int m_w, m_h, m_s, m_phase_w;
    Mat m_phases;
};

// dst[0..n) = src[0..n). The rows of small outputs are a few floats long, where a library call
// per row would cost more than the copy itself.
inline void copy_floats(float* __restrict dst, const float* __restrict src, int n) {
    if (n > 16) {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
        return;
    }
    int j = 0;
    if (n & 16) {
        std::memcpy(dst, src, 64);
        j = 16;
    }
    if (n & 8) {
        std::memcpy(dst + j, src + j, 32);
        j += 8;
    }
    if (n & 4) {
        std::memcpy(dst + j, src + j, 16);
        j += 4;
    }
    if (n & 2) {
        std::memcpy(dst + j, src + j, 8);
        j += 2;
    }
    if (n & 1) dst[j] = src[j];
}

// Lays the receptive fields of output rows [oy0, oy1) out as a K x N matrix
// (K = inch*kh*kw, N = (oy1 - oy0)*outw).
void im2col(const Im2colSource& src, int inch, const ConvGeometry& g, int outw, int oy0, int oy1,
            float* col) {
    const size_t n = static_cast<size_t>(outw) * (oy1 - oy0);
    for (int ic = 0; ic < inch; ic++) {
        for (int ky = 0; ky < g.kernel_h; ky++) {
            for (int kx = 0; kx < g.kernel_w; kx++) {
                float* row =
                    col + ((static_cast<size_t>(ic) * g.kernel_h + ky) * g.kernel_w + kx) * n;
                for (int oy = oy0; oy < oy1; oy++) {
                    const float* line =
                        src.line(ic, oy * g.stride_h + ky * g.dilation_h, kx * g.dilation_w);
                    copy_floats(row + static_cast<size_t>(oy - oy0) * outw, line, outw);
                }
            }
        }
    }
}

}  // namespace

namespace {

// Whether conv2d runs one group as the direct product on a padded input of pw x ph.
// Reading the input in place pays off on wide output rows: each row's last partial block of a
// tile's width is copied, and narrow rows are mostly that. A 1x1 convolution is better served by
// packed panels, which its many output channels reuse from the first-level cache.
bool pointwise(const ConvGeometry& g, int pw, int ph, const Mat& out) {
    return g.kernel_w == 1 && g.kernel_h == 1 && g.stride_w == 1 && g.stride_h == 1 &&
           pw == out.w && ph == out.h;
}
// Whether conv2d runs one group as the one-vector product on a padded input of pw columns:
// outputs of a few pixels (the detection heads), whose im2col matrix would cost more to make
// than the product.
bool narrow(int group, const ConvGeometry& g, int pw, const Mat& out) {
    return group == 1 && g.stride_w == 1 && g.stride_h == 1 &&
           (out.h - 1) * pw + out.w <= active_kernels().block_columns / 2;
}
bool direct(int group, const ConvGeometry& g, int pw, int ph, const Mat& out) {
    const int block = active_kernels().block_columns;
    return group == 1 && !pointwise(g, pw, ph, out) && (out.w >= 4 * block || out.w % block == 0);
}

// How many of the first n channels of m hold one value over the whole plane, bit for bit (a
// global context spread over the plane and concatenated before the 1x1 layer that merges it).
// The bits are compared as integers, a block at a time (which vectorises): a channel that
// varies mostly shows it in its first block.
int leading_constant_channels(const Mat& m, int n) {
    constexpr size_t kBlock = 16;
    const size_t plane = static_cast<size_t>(m.w) * m.h;
    for (int q = 0; q < n; q++) {
        const float* p = static_cast<const float*>(m.data) + q * m.cstep;
        uint32_t first;
        std::memcpy(&first, p, 4);
        for (size_t i0 = 0; i0 < plane; i0 += kBlock) {
            const size_t i1 = std::min(plane, i0 + kBlock);
            uint32_t differs = 0;
            for (size_t i = i0; i < i1; i++) {
                uint32_t bits;
                std::memcpy(&bits, p + i, 4);
                differs |= bits ^ first;
            }
            if (differs) return q;
        }
    }
    return n;
}

// A 1x1 convolution whose first `flat` input channels are constant planes: their products are
// the same at every pixel, so they are summed once per output channel, from the bias and in
// the order of the input channels as every pixel's sum would take them (sgemv_in_order), and
// the rest of the product starts from those sums. The values are those of
// the whole product, bit for bit; the work on those channels is one pixel's instead of all.
int pointwise_after_constants(const Mat& in, int flat, const float* weights, const float* bias,
                              Mat& out, const Epilogue& ep) {
    const int K = in.c, M = out.c, N = out.w * out.h;
    Mat column(flat), sums(M);
    if (column.empty() || sums.empty()) return -100;
    for (int q = 0; q < flat; q++)
        static_cast<float*>(column.data)[q] = static_cast<const float*>(in.data)[q * in.cstep];
    active_kernels().sgemv_in_order(M, flat, weights, K, column, bias, sums);
    sgemm(M, N, K - flat, weights + flat, K, static_cast<const float*>(in.data) + flat * in.cstep,
          static_cast<int>(in.cstep), sums, out, static_cast<int>(out.cstep), ep);
    return 0;
}

int conv2d_direct(const Mat& in, const Pads& pads, float pad_value, const float* weights,
                  const float* bias, const ConvGeometry& g, Mat& out, const Epilogue& ep) {
    return active_kernels().conv2d_direct(in, in.w, in.h, in.c, in.cstep, pads.left, pads.top,
                                          pads.right, pads.bottom, pad_value, weights, bias, out.c,
                                          g.kernel_w, g.kernel_h, g.dilation_w, g.dilation_h,
                                          g.stride_w, g.stride_h, out, out.w, out.h, out.cstep, ep);
}

}  // namespace

int conv2d(const Mat& in, const Pads& pads, float pad_value, const float* weights,
           const float* bias, int group, const ConvGeometry& g, Mat& out, const Epilogue& ep) {
    // The direct product writes the border into its own copy of the input.
    if (direct(group, g, in.w + pads.left + pads.right, in.h + pads.top + pads.bottom, out))
        return conv2d_direct(in, pads, pad_value, weights, bias, g, out, ep);
    Mat padded;
    const int ret = pad_border(in, padded, pads, pad_value);
    if (ret != 0) return ret;
    return conv2d(padded, weights, bias, group, g, out, ep);
}

int conv2d(const Mat& padded, const float* weights, const float* bias, int group,
           const ConvGeometry& g, Mat& out, const Epilogue& ep) {
    const int inch = padded.c / group, outch = out.c / group;
    if (direct(group, g, padded.w, padded.h, out))
        return conv2d_direct(padded, Pads(), 0.f, weights, bias, g, out, ep);
    if (narrow(group, g, padded.w, out) && !pointwise(g, padded.w, padded.h, out))
        return active_kernels().conv2d_narrow(
            padded, padded.w, padded.h, padded.c, padded.cstep, weights, bias, out.c, g.kernel_w,
            g.kernel_h, g.dilation_w, g.dilation_h, out, out.w, out.h, out.cstep, ep);
    const int K = inch * g.kernel_w * g.kernel_h;
    const int N = out.w * out.h;
    if (pointwise(g, padded.w, padded.h, out)) {
        if (group == 1 && N > 1) {
            const int flat = leading_constant_channels(padded, K);
            if (flat > 0) return pointwise_after_constants(padded, flat, weights, bias, out, ep);
        }
        // A 1x1 convolution reads the channels in place: row k of B is channel k.
        for (int gi = 0; gi < group; gi++)
            sgemm(outch, N, K, weights + static_cast<size_t>(gi) * outch * K, K,
                  padded.channel(gi * inch), static_cast<int>(padded.cstep),
                  bias ? bias + gi * outch : nullptr, out.channel(gi * outch),
                  static_cast<int>(out.cstep), ep.shifted(gi * outch * out.cstep, gi * outch));
        return 0;
    }
    // The matrix is made a band of output rows at a time, small enough to stay in the
    // second-level cache between im2col and the product.
    constexpr size_t kBandFloats = 64 * 1024;
    const int band =
        static_cast<int>(std::max<size_t>(1, kBandFloats / (static_cast<size_t>(K) * out.w)));
    const int rows = std::min(band, out.h);
    Mat col(static_cast<int>(static_cast<size_t>(K) * out.w * rows));
    if (col.empty()) return -100;
    for (int gi = 0; gi < group; gi++) {
        const Im2colSource src(padded, gi * inch, inch, g.stride_w);
        if (!src.ok()) return -100;
        const float* A = weights + static_cast<size_t>(gi) * outch * K;
        for (int oy0 = 0; oy0 < out.h; oy0 += rows) {
            const int oy1 = std::min(out.h, oy0 + rows);
            const int n = (oy1 - oy0) * out.w;
            im2col(src, inch, g, out.w, oy0, oy1, static_cast<float*>(col.data));
            const size_t at = gi * outch * out.cstep + static_cast<size_t>(oy0) * out.w;
            sgemm(outch, n, K, A, K, static_cast<float*>(col.data), n,
                  bias ? bias + gi * outch : nullptr, static_cast<float*>(out.data) + at,
                  static_cast<int>(out.cstep), ep.shifted(at, gi * outch));
        }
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
                      int pad_left, int pad_top, Mat& out, const Epilogue& ep) {
    active_kernels().depthwise_conv2d(
        in, in.w, in.h, in.c, in.cstep, weights, bias, g.kernel_w, g.kernel_h, g.dilation_w,
        g.dilation_h, g.stride_w, g.stride_h, pad_left, pad_top, out, out.w, out.h, out.cstep, ep);
}

}  // namespace kernels
}  // namespace ncnn
