// The vectorisable inner kernels, compiled once per instruction set: the including file
// defines KERNEL_NS and is built with that set's compiler flags.
// No standard-library templates here: their out-of-line copies would be shared between the
// builds by the linker, and one compiled for a wider instruction set could run on a CPU without it.
#include <cstddef>

namespace ncnn {
namespace kernels {
namespace KERNEL_NS {

constexpr int kMR = 4;    // rows of C per micro tile
constexpr int kNR = 16;   // columns of C per micro tile (one packed B panel)
constexpr int kKC = 256;  // depth of one packed B block, sized to stay in L1/L2

inline int min_int(int a, int b) { return a < b ? a : b; }

// acc[MR][NR] += A[0..MR)[0..kc) * panel, rows of A given by pointer.
inline void micro_tile(int kc, const float* const* a, const float* __restrict bp,
                       float (&acc)[kMR][kNR]) {
    for (int k = 0; k < kc; k++) {
        const float* __restrict b = bp + k * kNR;
        for (int i = 0; i < kMR; i++) {
            const float av = a[i][k];
            for (int j = 0; j < kNR; j++) acc[i][j] += av * b[j];
        }
    }
}

void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
           const float* bias, float* C, int ldc) {
    if (M <= 0 || N <= 0) return;
    alignas(64) float panel[kKC * kNR];
    for (int n0 = 0; n0 < N; n0 += kNR) {
        const int nr = min_int(kNR, N - n0);
        for (int k0 = 0; k0 < K || k0 == 0; k0 += kKC) {
            const int kc = min_int(kKC, K - k0);
            // Pack B[k0..k0+kc)[n0..n0+nr) into the panel, zero columns past N.
            for (int k = 0; k < kc; k++) {
                const float* src = B + static_cast<size_t>(k0 + k) * ldb + n0;
                float* dst = panel + k * kNR;
                int j = 0;
                for (; j < nr; j++) dst[j] = src[j];
                for (; j < kNR; j++) dst[j] = 0.f;
            }
            for (int m0 = 0; m0 < M; m0 += kMR) {
                const int mr = min_int(kMR, M - m0);
                const float* rows[kMR];
                for (int i = 0; i < kMR; i++)
                    rows[i] = A + static_cast<size_t>(m0 + (i < mr ? i : 0)) * lda + k0;
                float acc[kMR][kNR];
                for (int i = 0; i < kMR; i++) {
                    const float* c = C + static_cast<size_t>(m0 + (i < mr ? i : 0)) * ldc + n0;
                    const float init = (k0 == 0 && bias) ? bias[m0 + (i < mr ? i : 0)] : 0.f;
                    for (int j = 0; j < kNR; j++)
                        acc[i][j] = (k0 == 0) ? init : (j < nr ? c[j] : 0.f);
                }
                if (kc > 0) micro_tile(kc, rows, panel, acc);
                for (int i = 0; i < mr; i++) {
                    float* c = C + static_cast<size_t>(m0 + i) * ldc + n0;
                    for (int j = 0; j < nr; j++) c[j] = acc[i][j];
                }
            }
            if (K <= 0) break;
        }
    }
}

void sgemv(int M, int K, const float* A, int lda, const float* x, const float* bias, float* y) {
    constexpr int kLanes = 16;
    for (int i = 0; i < M; i++) {
        const float* __restrict a = A + static_cast<size_t>(i) * lda;
        float part[kLanes] = {};
        int k = 0;
        for (; k + kLanes <= K; k += kLanes)
            for (int l = 0; l < kLanes; l++) part[l] += a[k + l] * x[k + l];
        float sum = 0.f;
        for (int l = 0; l < kLanes; l++) sum += part[l];
        for (; k < K; k++) sum += a[k] * x[k];
        y[i] = sum + (bias ? bias[i] : 0.f);
    }
}

// One output row of a depthwise convolution with the horizontal stride fixed at compile time
// (0 means "read it from the geometry").
template <int kStride>
void depthwise_row(float* __restrict out, int outw, const float* in, int stride, float w) {
    const int s = kStride ? kStride : stride;
    for (int x = 0; x < outw; x++) out[x] += w * in[x * s];
}

void depthwise_conv2d(const float* in, int inw, int channels, size_t in_cstep, const float* weights,
                      const float* bias, int kernel_w, int kernel_h, int dilation_w,
                      int dilation_h, int stride_w, int stride_h, float* out, int outw, int outh,
                      size_t out_cstep) {
    for (int q = 0; q < channels; q++) {
        const float* src = in + q * in_cstep;
        const float* kw = weights + static_cast<size_t>(q) * kernel_w * kernel_h;
        float* dst = out + q * out_cstep;
        const float b = bias ? bias[q] : 0.f;
        for (int y = 0; y < outh; y++) {
            float* orow = dst + static_cast<size_t>(y) * outw;
            for (int x = 0; x < outw; x++) orow[x] = b;
            for (int ky = 0; ky < kernel_h; ky++) {
                const float* irow = src + static_cast<size_t>(y * stride_h + ky * dilation_h) * inw;
                for (int kx = 0; kx < kernel_w; kx++) {
                    const float w = kw[ky * kernel_w + kx];
                    const float* p = irow + kx * dilation_w;
                    if (stride_w == 1)
                        depthwise_row<1>(orow, outw, p, 1, w);
                    else if (stride_w == 2)
                        depthwise_row<2>(orow, outw, p, 2, w);
                    else
                        depthwise_row<0>(orow, outw, p, stride_w, w);
                }
            }
        }
    }
}

}  // namespace KERNEL_NS
}  // namespace kernels
}  // namespace ncnn
