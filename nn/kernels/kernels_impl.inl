// The vectorisable inner kernels, compiled once per instruction set: the including file
// defines KERNEL_NS and KERNEL_VEC_BYTES and is built with that set's compiler flags.
#include <new>

// No standard-library templates here: their out-of-line copies would be shared between the
// builds by the linker, and one compiled for a wider instruction set could run on a CPU without it.
#include <cstddef>

namespace ncnn {
namespace kernels {
namespace KERNEL_NS {

constexpr int kMR = 6;  // rows of C per micro tile
// KERNEL_VEC_BYTES: the including build's vector register width (16 for SSE2 and NEON, 32 for
// AVX2, 64 for AVX-512). A vector type wider than the hardware's would be split badly by the compiler.
constexpr int kVec = KERNEL_VEC_BYTES / 4;  // floats per vector
constexpr int kNR = 2 * kVec;               // columns of C per micro tile (one packed B panel)
constexpr int kKC = 256;                    // depth of one packed B block, sized to stay in L1/L2

inline int min_int(int a, int b) { return a < b ? a : b; }

// One vector register of floats, so that the tile lives in registers.
typedef float vf __attribute__((vector_size(KERNEL_VEC_BYTES)));

// Loads and stores through memcpy: no alignment demands, and no vector type in a function
// signature (whose ABI would differ between the builds).
#define KERNEL_LOAD(v, p) __builtin_memcpy(&(v), (p), sizeof(vf))
#define KERNEL_STORE(p, v) __builtin_memcpy((p), &(v), sizeof(vf))

// tile[R][NR] += A[0..R)[0..kc) * B, rows of A given by pointer, row k of B (NR floats) at
// brow(k). The accumulators are named variables, not an array, so that they stay in registers
// across the loop; rows past R are compiled away.
template <int R, class BRow>
inline void micro_tile(int kc, const float* const* a, BRow brow, float* tile) {
    vf c[12];
    // Unrolled by hand below; the array only holds the values between the loops.
    for (int i = 0; i < 2 * R; i++) KERNEL_LOAD(c[i], tile + kVec * i);
    vf c00 = c[0], c01 = c[1];
    vf c10 = R > 1 ? c[2] : c00, c11 = R > 1 ? c[3] : c01;
    vf c20 = R > 2 ? c[4] : c00, c21 = R > 2 ? c[5] : c01;
    vf c30 = R > 3 ? c[6] : c00, c31 = R > 3 ? c[7] : c01;
    vf c40 = R > 4 ? c[8] : c00, c41 = R > 4 ? c[9] : c01;
    vf c50 = R > 5 ? c[10] : c00, c51 = R > 5 ? c[11] : c01;
    const float *a0 = a[0], *a1 = a[R > 1 ? 1 : 0], *a2 = a[R > 2 ? 2 : 0], *a3 = a[R > 3 ? 3 : 0],
                *a4 = a[R > 4 ? 4 : 0], *a5 = a[R > 5 ? 5 : 0];
    for (int k = 0; k < kc; k++) {
        vf b0, b1;
        const float* b = brow(k);
        KERNEL_LOAD(b0, b);
        KERNEL_LOAD(b1, b + kVec);
        float av = a0[k];
        c00 += b0 * av;
        c01 += b1 * av;
        if (R > 1) {
            av = a1[k];
            c10 += b0 * av;
            c11 += b1 * av;
        }
        if (R > 2) {
            av = a2[k];
            c20 += b0 * av;
            c21 += b1 * av;
        }
        if (R > 3) {
            av = a3[k];
            c30 += b0 * av;
            c31 += b1 * av;
        }
        if (R > 4) {
            av = a4[k];
            c40 += b0 * av;
            c41 += b1 * av;
        }
        if (R > 5) {
            av = a5[k];
            c50 += b0 * av;
            c51 += b1 * av;
        }
    }
    const vf out[12] = {c00, c01, c10, c11, c20, c21, c30, c31, c40, c41, c50, c51};
    for (int i = 0; i < 2 * R; i++) KERNEL_STORE(tile + kVec * i, out[i]);
}

template <class BRow>
inline void micro_tile_rows(int rows, int kc, const float* const* a, BRow brow, float* tile) {
    switch (rows) {
        case 1:
            return micro_tile<1>(kc, a, brow, tile);
        case 2:
            return micro_tile<2>(kc, a, brow, tile);
        case 3:
            return micro_tile<3>(kc, a, brow, tile);
        case 4:
            return micro_tile<4>(kc, a, brow, tile);
        case 5:
            return micro_tile<5>(kc, a, brow, tile);
        default:
            return micro_tile<6>(kc, a, brow, tile);
    }
}

inline void fill_tile_rows(float* tile, int rows, const float* bias, int m0) {
    for (int i = 0; i < rows; i++) {
        const float init = bias ? bias[m0 + i] : 0.f;
        vf v = {};
        v += init;
        KERNEL_STORE(tile + i * kNR, v);
        KERNEL_STORE(tile + i * kNR + kVec, v);
    }
}

inline void store_tile_row(float* c, const float* t, int nr) {
    if (nr == kNR) {
        vf lo, hi;
        KERNEL_LOAD(lo, t);
        KERNEL_LOAD(hi, t + kVec);
        KERNEL_STORE(c, lo);
        KERNEL_STORE(c + kVec, hi);
        return;
    }
    for (int j = 0; j < nr; j++) c[j] = t[j];
}

void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, const float* bias,
           float* C, int ldc) {
    if (M <= 0 || N <= 0) return;
    alignas(64) float panel[kKC * kNR];
    alignas(64) float tile[kMR * kNR];
    for (int n0 = 0; n0 < N; n0 += kNR) {
        const int nr = min_int(kNR, N - n0);
        for (int k0 = 0; k0 < K || k0 == 0; k0 += kKC) {
            const int kc = min_int(kKC, K - k0);
            // Pack B[k0..k0+kc)[n0..n0+nr) into the panel, zero columns past N. Whole panels
            // move as two vectors per row (a copy loop would become a slow string move).
            for (int k = 0; k < kc; k++) {
                const float* src = B + static_cast<size_t>(k0 + k) * ldb + n0;
                float* dst = panel + k * kNR;
                if (nr == kNR) {
                    vf lo, hi;
                    KERNEL_LOAD(lo, src);
                    KERNEL_LOAD(hi, src + kVec);
                    KERNEL_STORE(dst, lo);
                    KERNEL_STORE(dst + kVec, hi);
                    continue;
                }
                for (int j = 0; j < kNR; j++) dst[j] = j < nr ? src[j] : 0.f;
            }
            for (int m0 = 0; m0 < M; m0 += kMR) {
                const int mr = min_int(kMR, M - m0);
                const float* rows[kMR];
                for (int i = 0; i < kMR; i++)
                    rows[i] = A + static_cast<size_t>(m0 + (i < mr ? i : 0)) * lda + k0;
                if (k0 == 0) {
                    fill_tile_rows(tile, mr, bias, m0);
                } else {
                    for (int i = 0; i < mr; i++) {
                        const float* c = C + static_cast<size_t>(m0 + i) * ldc + n0;
                        for (int j = 0; j < kNR; j++) tile[i * kNR + j] = j < nr ? c[j] : 0.f;
                    }
                }
                if (kc > 0)
                    micro_tile_rows(
                        mr, kc, rows, [&panel](int k) { return panel + k * kNR; }, tile);
                for (int i = 0; i < mr; i++)
                    store_tile_row(C + static_cast<size_t>(m0 + i) * ldc + n0, tile + i * kNR, nr);
            }
            if (K <= 0) break;
        }
    }
}

// Convolution as a matrix product whose B rows are read straight from the input: for each
// output row, row k of B (tap k = input channel, kernel row, kernel column) starts at the input
// element under output column 0, so kNR output columns are kNR consecutive input values (column
// phases of the input make that true for horizontal strides above 1). Nothing is copied but the
// phases and the last partial block of each row.
// Returns 0, or -100 when its scratch memory cannot be had.
int conv2d_direct(const float* in, int inw, int inh, int inch, size_t in_cstep,
                  const float* weights, const float* bias, int outch, int kernel_w, int kernel_h,
                  int dilation_w, int dilation_h, int stride_w, int stride_h, float* out, int outw,
                  int outh, size_t out_cstep) {
    const int K = inch * kernel_w * kernel_h;
    const int s = stride_w;
    const int phase_w = (inw + s - 1) / s;
    float* phases = nullptr;
    if (s > 1) {
        phases = new (std::nothrow) float[static_cast<size_t>(inch) * s * inh * phase_w];
        if (!phases) return -100;
        for (int ic = 0; ic < inch; ic++)
            for (int p = 0; p < s; p++)
                for (int y = 0; y < inh; y++) {
                    const float* row = in + ic * in_cstep + static_cast<size_t>(y) * inw;
                    float* dst = phases + ((static_cast<size_t>(ic) * s + p) * inh + y) * phase_w;
                    const int n = (inw - p + s - 1) / s;
                    if (s == 2)
                        for (int x = 0; x < n; x++) dst[x] = row[p + 2 * x];  // vectorised
                    else
                        for (int x = 0; x < n; x++) dst[x] = row[p + x * s];
                }
    }
    const float** taps = new (std::nothrow) const float*[K];
    float* panel = new (std::nothrow) float[static_cast<size_t>(K) * kNR];
    if (!taps || !panel) {
        delete[] panel;
        delete[] taps;
        delete[] phases;
        return -100;
    }
    alignas(64) float tile[kMR * kNR];
    const float* rows[kMR];
    for (int oy = 0; oy < outh; oy++) {
        int t = 0;
        for (int ic = 0; ic < inch; ic++)
            for (int ky = 0; ky < kernel_h; ky++)
                for (int kx = 0; kx < kernel_w; kx++) {
                    const int y = oy * stride_h + ky * dilation_h;
                    const int off = kx * dilation_w;
                    taps[t++] =
                        s > 1 ? phases +
                                    ((static_cast<size_t>(ic) * s + off % s) * inh + y) * phase_w +
                                    off / s
                              : in + ic * in_cstep + static_cast<size_t>(y) * inw + off;
                }
        for (int x0 = 0; x0 < outw; x0 += kNR) {
            const int nr = min_int(kNR, outw - x0);
            if (nr < kNR) {
                // The row's last partial block goes through a zero-padded copy.
                for (int k = 0; k < K; k++)
                    for (int j = 0; j < kNR; j++)
                        panel[k * kNR + j] = j < nr ? taps[k][x0 + j] : 0.f;
            }
            for (int m0 = 0; m0 < outch; m0 += kMR) {
                const int mr = min_int(kMR, outch - m0);
                for (int i = 0; i < kMR; i++)
                    rows[i] = weights + static_cast<size_t>(m0 + (i < mr ? i : 0)) * K;
                fill_tile_rows(tile, mr, bias, m0);
                if (nr == kNR)
                    micro_tile_rows(
                        mr, K, rows, [taps, x0](int k) { return taps[k] + x0; }, tile);
                else
                    micro_tile_rows(
                        mr, K, rows, [panel](int k) { return panel + k * kNR; }, tile);
                for (int i = 0; i < mr; i++)
                    store_tile_row(out + (m0 + i) * out_cstep + static_cast<size_t>(oy) * outw + x0,
                                   tile + i * kNR, nr);
            }
        }
    }
    delete[] panel;
    delete[] taps;
    delete[] phases;
    return 0;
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

// One output row of a 3x3 depthwise convolution: all nine taps in one pass, so the row is
// written once instead of nine times.
template <int kStride>
void depthwise3x3_row(float* __restrict out, int outw, const float* r0, const float* r1,
                      const float* r2, int d, const float* k, float bias) {
    for (int x = 0; x < outw; x++) {
        const int i = x * kStride;
        out[x] = bias + k[0] * r0[i] + k[1] * r0[i + d] + k[2] * r0[i + 2 * d] + k[3] * r1[i] +
                 k[4] * r1[i + d] + k[5] * r1[i + 2 * d] + k[6] * r2[i] + k[7] * r2[i + d] +
                 k[8] * r2[i + 2 * d];
    }
}

// Output pixel (x, y) of channel src with the border read as zeros.
inline float depthwise_edge(const float* src, int inw, int inh, const float* kw, float bias,
                            int kernel_w, int kernel_h, int dilation_w, int dilation_h, int ix0,
                            int iy0) {
    float sum = bias;
    for (int ky = 0; ky < kernel_h; ky++) {
        const int iy = iy0 + ky * dilation_h;
        if (iy < 0 || iy >= inh) continue;
        for (int kx = 0; kx < kernel_w; kx++) {
            const int ix = ix0 + kx * dilation_w;
            if (ix >= 0 && ix < inw)
                sum += kw[ky * kernel_w + kx] * src[static_cast<size_t>(iy) * inw + ix];
        }
    }
    return sum;
}

// The zero border (pad_left columns, pad_top rows; right and bottom follow from the output
// size) is applied virtually: pixels whose window lies inside the input take the vectorised row
// kernels, the few along the border a bounds-checked sum, so no padded copy is made.
void depthwise_conv2d(const float* in, int inw, int inh, int channels, size_t in_cstep,
                      const float* weights, const float* bias, int kernel_w, int kernel_h,
                      int dilation_w, int dilation_h, int stride_w, int stride_h, int pad_left,
                      int pad_top, float* out, int outw, int outh, size_t out_cstep) {
    const bool fused3x3 = kernel_w == 3 && kernel_h == 3 && dilation_w == dilation_h &&
                          (stride_w == 1 || stride_w == 2);
    const int kext_w = dilation_w * (kernel_w - 1) + 1, kext_h = dilation_h * (kernel_h - 1) + 1;
    // Output columns [xs, xe) have their whole window inside the input's columns.
    int xs = (pad_left + stride_w - 1) / stride_w;
    int xe = inw - kext_w + pad_left >= 0 ? (inw - kext_w + pad_left) / stride_w + 1 : 0;
    xs = xs < outw ? xs : outw;
    xe = xe < outw ? xe : outw;
    if (xe < xs) xe = xs;
    // Small planes, already padded, stride 1: each plane runs as one long row over the input's
    // full width (the columns past outw come out as junk and are dropped), so that the per-row
    // overhead of short rows is paid once per plane.
    const bool whole_plane = fused3x3 && stride_w == 1 && stride_h == 1 && pad_left == 0 &&
                             pad_top == 0 && outw < 32 && inw == outw + kext_w - 1 &&
                             inh == outh + kext_h - 1;
    float* wide = whole_plane ? new (std::nothrow) float[static_cast<size_t>(outh) * inw] : nullptr;
    for (int q = 0; q < channels; q++) {
        const float* src = in + q * in_cstep;
        const float* kw = weights + static_cast<size_t>(q) * kernel_w * kernel_h;
        float* dst = out + q * out_cstep;
        const float b = bias ? bias[q] : 0.f;
        if (wide) {
            const int n = (outh - 1) * inw + outw;  // the last row needs only outw values
            const float* r1 = src + static_cast<size_t>(dilation_h) * inw;
            depthwise3x3_row<1>(wide, n, src, r1, r1 + static_cast<size_t>(dilation_h) * inw,
                                dilation_w, kw, b);
            for (int y = 0; y < outh; y++)
                for (int x = 0; x < outw; x++)
                    dst[static_cast<size_t>(y) * outw + x] = wide[static_cast<size_t>(y) * inw + x];
            continue;
        }
        for (int y = 0; y < outh; y++) {
            float* orow = dst + static_cast<size_t>(y) * outw;
            const int iy0 = y * stride_h - pad_top;
            const bool rows_inside = iy0 >= 0 && iy0 + kext_h <= inh;
            const int fs = rows_inside ? xs : outw, fe = rows_inside ? xe : outw;
            for (int x = 0; x < outw; x++) {
                if (x == fs) x = fe;
                if (x >= outw) break;
                orow[x] = depthwise_edge(src, inw, inh, kw, b, kernel_w, kernel_h, dilation_w,
                                         dilation_h, x * stride_w - pad_left, iy0);
            }
            if (fs >= fe) continue;
            // Input element under output column fs, row iy0.
            const float* base = src + static_cast<size_t>(iy0) * inw + (fs * stride_w - pad_left);
            float* o = orow + fs;
            const int n = fe - fs;
            if (fused3x3) {
                const float* r1 = base + static_cast<size_t>(dilation_h) * inw;
                const float* r2 = r1 + static_cast<size_t>(dilation_h) * inw;
                if (stride_w == 1)
                    depthwise3x3_row<1>(o, n, base, r1, r2, dilation_w, kw, b);
                else
                    depthwise3x3_row<2>(o, n, base, r1, r2, dilation_w, kw, b);
                continue;
            }
            for (int x = 0; x < n; x++) o[x] = b;
            for (int ky = 0; ky < kernel_h; ky++) {
                const float* irow = base + static_cast<size_t>(ky) * dilation_h * inw;
                for (int kx = 0; kx < kernel_w; kx++) {
                    const float w = kw[ky * kernel_w + kx];
                    const float* p = irow + kx * dilation_w;
                    if (stride_w == 1)
                        depthwise_row<1>(o, n, p, 1, w);
                    else if (stride_w == 2)
                        depthwise_row<2>(o, n, p, 2, w);
                    else
                        depthwise_row<0>(o, n, p, stride_w, w);
                }
            }
        }
    }
    delete[] wide;
}

}  // namespace KERNEL_NS
}  // namespace kernels
}  // namespace ncnn
