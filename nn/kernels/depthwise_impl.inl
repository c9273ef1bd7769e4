// The depthwise convolution kernels, compiled once per instruction set: included after
// kernels_impl.inl (whose vector type, loads, transposes and epilogue stores they use).

namespace ncnn {
namespace kernels {
namespace KERNEL_NS {

// One output row of a depthwise convolution with the horizontal stride fixed at compile time
// (0 means "read it from the geometry").
template <int kStride>
void depthwise_row(float* __restrict out, int outw, const float* in, int stride, float w) {
    const int s = kStride ? kStride : stride;
    for (int x = 0; x < outw; x++) out[x] += w * in[x * s];
}

// n outputs of a 3x3 depthwise convolution, tap t of output i at p[t][i * kStride]: all nine
// taps in one pass, so the output is written once instead of nine times.
template <int kStride>
void depthwise3x3_span(float* __restrict out, int n, const float* const* p, const float* k,
                       float bias) {
    const float *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3], *p4 = p[4], *p5 = p[5], *p6 = p[6],
                *p7 = p[7], *p8 = p[8];
    for (int x = 0; x < n; x++) {
        const int i = x * kStride;
        out[x] = bias + k[0] * p0[i] + k[1] * p1[i] + k[2] * p2[i] + k[3] * p3[i] + k[4] * p4[i] +
                 k[5] * p5[i] + k[6] * p6[i] + k[7] * p7[i] + k[8] * p8[i];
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

struct DepthwiseArgs {
    const float* in;
    int inw, inh, channels;
    size_t in_cstep;
    const float* weights;
    const float* bias;
    int kernel_w, kernel_h, dilation_w, dilation_h, stride_w, stride_h, pad_left, pad_top;
    float* out;
    int outw, outh;
    size_t out_cstep;
};

// dst[i] = src[i * S] for i < n.
template <int S>
inline void gather_every(float* __restrict dst, const float* __restrict src, int n) {
    for (int j = 0; j < n; j++) dst[j] = src[j * S];
}

// The kLanes floats dst[j] = lo[2j] for j < kLanes / 2 and hi[2j - kLanes + 1] above, for
// vectors of 16, 8 and 4 floats (plain functions: the shuffle wants its vector types known).
#define KERNEL_EVEN_LANES(name, kBytes, ...)                                    \
    inline void name(float* __restrict dst, const float* lo, const float* hi) { \
        typedef float v __attribute__((vector_size(kBytes)));                   \
        v a, b;                                                                 \
        __builtin_memcpy(&a, lo, kBytes);                                       \
        __builtin_memcpy(&b, hi, kBytes);                                       \
        const v even = __builtin_shufflevector(a, b, __VA_ARGS__);              \
        __builtin_memcpy(dst, &even, kBytes);                                   \
    }
KERNEL_EVEN_LANES(even_lanes16, 64, 0, 2, 4, 6, 8, 10, 12, 14, 17, 19, 21, 23, 25, 27, 29, 31)
KERNEL_EVEN_LANES(even_lanes8, 32, 0, 2, 4, 6, 9, 11, 13, 15)
KERNEL_EVEN_LANES(even_lanes4, 16, 0, 2, 5, 7)
#undef KERNEL_EVEN_LANES

// dst[j] = src[2 * j] for j < n (n of at least one vector of kBytes), reading no further than
// src[2 * (n - 1)]: each vector from two loads, the second one float early so that the last
// vector's loads end at the last element read, the last vector moved back to end at n. The
// compiler's own loop for the stride leaves rows shorter than its vector to scalar copies.
template <int kBytes = KERNEL_VEC_BYTES>
inline void gather_even_vectors(float* __restrict dst, const float* __restrict src, int n) {
    constexpr int kLanes = kBytes / 4;
    for (int x0 = 0;; x0 += kLanes) {
        const int x = x0 + kLanes > n ? n - kLanes : x0;
        const float* lo = src + 2 * x;
        if constexpr (kLanes == 16)
            even_lanes16(dst + x, lo, lo + kLanes - 1);
        else if constexpr (kLanes == 8)
            even_lanes8(dst + x, lo, lo + kLanes - 1);
        else
            even_lanes4(dst + x, lo, lo + kLanes - 1);
        if (x0 + kLanes >= n) return;
    }
}

// dst[j] = src[2 * j] for j < n in the widest vectors that fit n.
inline void gather_even(float* __restrict dst, const float* __restrict src, int n) {
    if (n >= kVec)
        gather_even_vectors(dst, src, n);
    else if (KERNEL_VEC_BYTES > 32 && n >= 8)
        gather_even_vectors<32>(dst, src, n);
    else if (KERNEL_VEC_BYTES > 16 && n >= 4)
        gather_even_vectors<16>(dst, src, n);
    else
        gather_every<2>(dst, src, n);
}

// dst[0..n) = src[0..n) for n of at least one vector of kBytes, the last vector moved back to
// end at n.
template <int kBytes = KERNEL_VEC_BYTES>
inline void copy_vectors(float* __restrict dst, const float* __restrict src, int n) {
    typedef float v4 __attribute__((vector_size(kBytes)));
    constexpr int kLanes = kBytes / 4;
    for (int x0 = 0;; x0 += kLanes) {
        const int x = x0 + kLanes > n ? n - kLanes : x0;
        v4 v;
        __builtin_memcpy(&v, src + x, kBytes);
        __builtin_memcpy(dst + x, &v, kBytes);
        if (x0 + kLanes >= n) return;
    }
}

// dst[0..n) = src[0..n) in the widest vectors that fit n: rows of small planes are shorter than
// a vector, and a library call per row would cost more than the copy.
inline void copy_row(float* __restrict dst, const float* __restrict src, int n) {
    if (n >= kVec)
        copy_vectors(dst, src, n);
    else if (KERNEL_VEC_BYTES > 32 && n >= 8)
        copy_vectors<32>(dst, src, n);
    else if (KERNEL_VEC_BYTES > 16 && n >= 4)
        copy_vectors<16>(dst, src, n);
    else
        for (int j = 0; j < n; j++) dst[j] = src[j];
}

// The zero-bordered input of one channel, split into its stride x stride phases (phase (py, px)
// holds the padded pixels whose row is py and column px modulo the stride). In phase
// coordinates every tap of every output is a constant offset from the output's own index
// y * width + x, so a whole plane runs as one contiguous span: short rows cost no per-row
// overhead, and a stride of 2 reads contiguous memory. The border is zeroed once; each channel
// overwrites only the interior, along copy segments worked out once for all channels.
template <int S>
class PhasePlanes {
  public:
    explicit PhasePlanes(const DepthwiseArgs& a)
        : m_width((S * (a.outw - 1) + a.dilation_w * (a.kernel_w - 1) + 1 + S - 1) / S),
          m_height((S * (a.outh - 1) + a.dilation_h * (a.kernel_h - 1) + 1 + S - 1) / S),
          m_plane(static_cast<size_t>(m_width) * m_height),
          m_data(new (std::nothrow) float[m_plane * S * S]()),
          m_segments(new (std::nothrow) Segment[static_cast<size_t>(a.inh) * S]) {
        if (!ok()) return;
        // Input columns and rows that no output reaches are left out.
        const int cols = min_int(a.inw, m_width * S - a.pad_left);
        for (int iy = 0; iy < a.inh; iy++) {
            const int py = iy + a.pad_top;
            if (py >= m_height * S) break;
            for (int p = 0; p < S && p < cols; p++) {
                const int px = p + a.pad_left;  // padded column of input column p
                Segment& g = m_segments[m_count++];
                g.src = static_cast<size_t>(iy) * a.inw + p;
                g.dst =
                    phase_offset(py % S, px % S) + static_cast<size_t>(py / S) * m_width + px / S;
                g.n = (cols - p + S - 1) / S;
            }
        }
    }
    ~PhasePlanes() {
        delete[] m_segments;
        delete[] m_data;
    }
    PhasePlanes(const PhasePlanes&) = delete;
    PhasePlanes& operator=(const PhasePlanes&) = delete;

    bool ok() const { return m_data && m_segments; }
    int width() const { return m_width; }

    void fill(const float* src) {
        for (int i = 0; i < m_count; i++) {
            const Segment& g = m_segments[i];
            const float* __restrict from = src + g.src;
            float* __restrict to = m_data + g.dst;
            if (S == 1) {
                copy_row(to, from, g.n);
            } else if (S == 2) {
                gather_even(to, from, g.n);
            } else if (g.n >= kVec) {
                // Whole vectors, the last one moved back to end at n: the compiler's scalar
                // tail of the strided loop never runs.
                const int whole = g.n - g.n % kVec;
                gather_every<S>(to, from, whole);
                if (whole < g.n) gather_every<S>(to + g.n - kVec, from + (g.n - kVec) * S, kVec);
            } else {
                gather_every<S>(to, from, g.n);
            }
        }
    }

    // Where the tap at padded offset (dy, dx) from an output's window corner is, for output 0.
    const float* tap(int dy, int dx) const {
        return m_data + phase_offset(dy % S, dx % S) + static_cast<size_t>(dy / S) * m_width +
               dx / S;
    }

  private:
    struct Segment {
        size_t src, dst;
        int n;
    };

    size_t phase_offset(int py, int px) const { return (py * S + px) * m_plane; }

    int m_width, m_height;
    size_t m_plane;
    float* m_data;
    Segment* m_segments;
    int m_count = 0;
};

// Where the nine taps of a 3x3 window are: any nine rows (tap t of output x at p[t][x]), or
// three rows of three neighbours (tap t at rows[t / 3][x + t % 3]), which take three general
// registers instead of nine.
struct NineTaps {
    const float* const* p;
    const float* at(int t, int x) const { return p[t] + x; }
};
struct ThreeRows {
    const float *r0, *r1, *r2;
    const float* at(int t, int x) const { return (t < 3 ? r0 : t < 6 ? r1 : r2) + x + t % 3; }
};

// out[0..n) of a 3x3 depthwise convolution, taps as Taps says, finished by the epilogue (addend
// add, laid out as out; PReLU slope): vectors of kBytes, the last one moved back to end at n so
// that no element is left to a scalar tail (elements it covers again get the same value). n must
// be at least one vector. The sum runs in two halves, so that its chain of dependent
// multiply-adds is half as long.
template <int kBytes, class Taps>
inline void depthwise3x3_vectors(float* out, int n, const Taps& taps, const float* k, float bias,
                                 const float* add, bool relu, bool prelu, float slope) {
    typedef float v4 __attribute__((vector_size(kBytes)));
    constexpr int kLanes = kBytes / 4;
    const v4 zero = {};
    // Locals, so that the stores to out (which could alias k for all the compiler knows) do not
    // make it load the weights again for every vector.
    v4 kv[9];
    for (int t = 0; t < 9; t++) kv[t] = zero + k[t];
    for (int x0 = 0;; x0 += kLanes) {
        const int x = x0 + kLanes > n ? n - kLanes : x0;
        v4 acc = zero + bias, half = zero;
#pragma GCC unroll 9
        for (int t = 0; t < 9; t++) {
            v4 in;
            __builtin_memcpy(&in, taps.at(t, x), kBytes);
            if (t % 2)
                half += in * kv[t];
            else
                acc += in * kv[t];
        }
        acc += half;
        if (add) {
            v4 a;
            __builtin_memcpy(&a, add + x, kBytes);
            acc += a;
        }
        if (relu) acc = acc < zero ? zero : acc;
        if (prelu) acc = (acc < zero ? zero : acc) + (zero < acc ? zero : acc) * slope;
        __builtin_memcpy(out + x, &acc, kBytes);
        if (x0 + kLanes >= n) return;
    }
}

// Two neighbouring output rows of a 3x3 depthwise convolution at stride 1 without dilation:
// out[0..n) from input rows in, in + width, in + 2 * width and out[step..step + n) from the
// three below, each row's three taps neighbours. The two middle rows serve both outputs, which
// spares a third of the loads. Vectors, epilogue and n as for depthwise3x3_vectors, and its
// order of additions (the same bits whichever rows go in pairs); the addend's second row at
// add + step.
template <int kBytes>
inline void depthwise3x3_row_pair(float* out, size_t step, int n, const float* in, size_t width,
                                  const float* k, float bias, const float* add, bool relu,
                                  bool prelu, float slope) {
    typedef float v4 __attribute__((vector_size(kBytes)));
    constexpr int kLanes = kBytes / 4;
    const v4 zero = {};
    v4 kv[9];
    for (int t = 0; t < 9; t++) kv[t] = zero + k[t];
    const auto finish = [&](v4 acc, float* dst, const float* a) {
        if (a) {
            v4 v;
            __builtin_memcpy(&v, a, kBytes);
            acc += v;
        }
        if (relu) acc = acc < zero ? zero : acc;
        if (prelu) acc = (acc < zero ? zero : acc) + (zero < acc ? zero : acc) * slope;
        __builtin_memcpy(dst, &acc, kBytes);
    };
    for (int x0 = 0;; x0 += kLanes) {
        const int x = x0 + kLanes > n ? n - kLanes : x0;
        v4 top = zero + bias, top_half = zero, bottom = zero + bias, bottom_half = zero;
#pragma GCC unroll 4
        for (int r = 0; r < 4; r++) {
            const float* row = in + r * width + x;
#pragma GCC unroll 3
            for (int dx = 0; dx < 3; dx++) {
                v4 v;
                __builtin_memcpy(&v, row + dx, kBytes);
                const int t = r * 3 + dx, u = t - 3;  // the tap of each output
                if (r < 3) (t % 2 ? top_half : top) += v * kv[t];
                if (r > 0) (u % 2 ? bottom_half : bottom) += v * kv[u];
            }
        }
        finish(top + top_half, out + x, add ? add + x : nullptr);
        finish(bottom + bottom_half, out + step + x, add ? add + step + x : nullptr);
        if (x0 + kLanes >= n) return;
    }
}

// Every output row of a 3x3 depthwise convolution on phase planes, straight into the output
// with the epilogue applied in registers, in vectors of kBytes (rows of at least that many).
template <int kBytes, int S>
void depthwise3x3_plane_rows(const DepthwiseArgs& a, const Epilogue& ep, PhasePlanes<S>& planes) {
    const int width = planes.width();
    const float* p0[9];
    const float* p[9];
    for (int t = 0; t < 9; t++) p0[t] = planes.tap(t / 3 * a.dilation_h, t % 3 * a.dilation_w);
    // Stride 1 without horizontal dilation: each kernel row's taps are neighbours.
    bool neighbours = true;
    for (int t = 0; t < 9; t++) neighbours = neighbours && p0[t] == p0[t / 3 * 3] + t % 3;
    // Without vertical dilation either, neighbouring output rows share input rows.
    const bool pairs = neighbours && p0[3] == p0[0] + width && p0[6] == p0[3] + width;
    for (int q = 0; q < a.channels; q++) {
        planes.fill(a.in + q * a.in_cstep);
        const float* kw = a.weights + static_cast<size_t>(q) * 9;
        const float b = a.bias ? a.bias[q] : 0.f;
        const float slope = ep.slopes ? ep.slopes[ep.one_slope ? 0 : q] : 0.f;
        int y = 0;
        for (; pairs && y + 2 <= a.outh; y += 2) {
            const size_t at = q * a.out_cstep + static_cast<size_t>(y) * a.outw;
            depthwise3x3_row_pair<kBytes>(
                a.out + at, a.outw, a.outw, p0[0] + static_cast<size_t>(y) * width, width, kw, b,
                ep.addend ? ep.addend + at : nullptr, ep.relu, ep.slopes != nullptr, slope);
        }
        for (; y < a.outh; y++) {
            const size_t at = q * a.out_cstep + static_cast<size_t>(y) * a.outw;
            const float* add = ep.addend ? ep.addend + at : nullptr;
            const size_t row = static_cast<size_t>(y) * width;
            if (neighbours) {
                const ThreeRows taps{p0[0] + row, p0[3] + row, p0[6] + row};
                depthwise3x3_vectors<kBytes>(a.out + at, a.outw, taps, kw, b, add, ep.relu,
                                             ep.slopes != nullptr, slope);
                continue;
            }
            for (int t = 0; t < 9; t++) p[t] = p0[t] + row;
            depthwise3x3_vectors<kBytes>(a.out + at, a.outw, NineTaps{p}, kw, b, add, ep.relu,
                                         ep.slopes != nullptr, slope);
        }
    }
}

// Depthwise convolution through phase planes (square strides S); false when its scratch memory
// cannot be had, so that the caller can take the row kernels instead.
template <int S>
bool depthwise_by_phases(const DepthwiseArgs& a, const Epilogue& ep) {
    PhasePlanes<S> planes(a);
    if (!planes.ok()) return false;
    const int width = planes.width();
    const int taps = a.kernel_w * a.kernel_h;
    const bool is3x3 = taps == 9 && a.kernel_w == 3;
    if (is3x3 && a.outw >= kVec) {
        depthwise3x3_plane_rows<KERNEL_VEC_BYTES>(a, ep, planes);
        return true;
    }
    // Rows narrower than a vector, and other kernels: all taps over the whole plane as one
    // span (the columns between rows come out as junk), then the rows copied out.
    const int n = (a.outh - 1) * width + a.outw;  // the last row needs only outw values
    float* wide = new (std::nothrow) float[n];
    if (!wide) return false;
    const float* p[9];
    for (int q = 0; q < a.channels; q++) {
        planes.fill(a.in + q * a.in_cstep);
        const float* kw = a.weights + static_cast<size_t>(q) * taps;
        const float b = a.bias ? a.bias[q] : 0.f;
        if (is3x3) {
            for (int t = 0; t < 9; t++)
                p[t] = planes.tap(t / 3 * a.dilation_h, t % 3 * a.dilation_w);
            depthwise3x3_span<1>(wide, n, p, kw, b);
        } else {
            for (int i = 0; i < n; i++) wide[i] = b;
            for (int t = 0; t < taps; t++)
                depthwise_row<1>(
                    wide, n,
                    planes.tap(t / a.kernel_w * a.dilation_h, t % a.kernel_w * a.dilation_w), 1,
                    kw[t]);
        }
        float* dst = a.out + q * a.out_cstep;
        for (int y = 0; y < a.outh; y++) {
            const size_t at = static_cast<size_t>(y) * a.outw;
            store_finished(dst + at, wide + static_cast<size_t>(y) * width, a.outw, ep,
                           q * a.out_cstep + at, q);
        }
    }
    delete[] wide;
    return true;
}

// Outputs [x, x + R) of one output row of a channel block (kVec floats a pixel, rows of wpad
// pixels; `row` the padded row under the output row, column 0), stride S and dilation D fixed:
// each output is still one chain of its nine taps from the bias in the order of the taps, but R
// chains run side by side so that their multiply-adds overlap, and the pixels neighbouring
// outputs share are loaded once per kernel row. ReLU applied when asked.
template <int R, int S, int D>
inline void channel_block_outputs(const float* row, size_t wpad, int x, const vf* kv, vf bias,
                                  bool relu, float* out) {
    constexpr int kCols = S * (R - 1) + 2 * D + 1;
    vf acc[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) acc[r] = bias;
#pragma GCC unroll 3
    for (int ky = 0; ky < 3; ky++) {
        const float* line = row + (static_cast<size_t>(ky) * D * wpad + S * x) * kVec;
        vf in[kCols];
#pragma GCC unroll 17
        for (int j = 0; j < kCols; j++) KERNEL_LOAD(in[j], line + j * kVec);
#pragma GCC unroll 3
        for (int kx = 0; kx < 3; kx++)
#pragma GCC unroll 8
            for (int r = 0; r < R; r++) acc[r] += in[S * r + kx * D] * kv[ky * 3 + kx];
    }
    const vf zero = {};
#pragma GCC unroll 8
    for (int r = 0; r < R; r++) {
        if (relu) acc[r] = acc[r] < zero ? zero : acc[r];
        KERNEL_STORE(out + static_cast<size_t>(x + r) * kVec, acc[r]);
    }
}

// One output row of a channel block as channel_block_outputs does it, in runs of 8, 4, 2 and 1
// outputs (8 only with the 32 registers of AVX-512: the taps and weights of a run of 8 would
// not fit in 16).
template <int S, int D>
inline void channel_block_row(const float* row, size_t wpad, int outw, const vf* kv, vf bias,
                              bool relu, float* out) {
    constexpr int kWidest = kVec >= 16 ? 8 : 4;
    int x = 0;
    if (kWidest == 8)
        for (; x + 8 <= outw; x += 8)
            channel_block_outputs<8, S, D>(row, wpad, x, kv, bias, relu, out);
    for (; x + 4 <= outw; x += 4) channel_block_outputs<4, S, D>(row, wpad, x, kv, bias, relu, out);
    if (x + 2 <= outw) {
        channel_block_outputs<2, S, D>(row, wpad, x, kv, bias, relu, out);
        x += 2;
    }
    if (x < outw) channel_block_outputs<1, S, D>(row, wpad, x, kv, bias, relu, out);
}

// A 3x3 depthwise convolution of planes narrower than a vector, a vector of channels at a time:
// each block of kVec channels is interleaved into one zero-bordered plane of kVec-float pixels,
// so that every multiply-add is a whole vector however small the plane, then taken back apart
// and finished. False when its scratch memory cannot be had.
bool depthwise_by_channel_blocks(const DepthwiseArgs& a, const Epilogue& ep) {
    const int s = a.stride_w, dw = a.dilation_w, dh = a.dilation_h;
    const int wpad = s * (a.outw - 1) + 2 * dw + 1, hpad = s * (a.outh - 1) + 2 * dh + 1;
    const int plane = a.outw * a.outh;
    float* in_block = new (std::nothrow) float[static_cast<size_t>(wpad) * hpad * kVec]();
    float* out_block = new (std::nothrow) float[static_cast<size_t>(plane) * kVec];
    if (!in_block || !out_block) {
        delete[] in_block;
        delete[] out_block;
        return false;
    }
    // The input rows and columns inside the padded plane (the outputs never reach the rest).
    const int rows = min_int(a.inh, hpad - a.pad_top), cols = min_int(a.inw, wpad - a.pad_left);
    size_t tap[9];
    for (int t = 0; t < 9; t++)
        tap[t] = (static_cast<size_t>(t / 3) * dh * wpad + static_cast<size_t>(t % 3) * dw) * kVec;
    const vf zero = {};
    // A ReLU alone is applied in registers (lanes are channels, each finished the same way);
    // anything else after the planes are taken back apart, as rest.
    const bool relu_here = ep.relu && !ep.addend && !ep.slopes;
    Epilogue rest = ep;
    if (relu_here) rest.relu = false;
    for (int c0 = 0; c0 < a.channels; c0 += kVec) {
        const int lanes = min_int(kVec, a.channels - c0);
        // A whole block of channels whose rows are read whole is interleaved a square of kVec
        // pixels by kVec channels at a time; the pixels left over one by one. Lanes past the
        // last channel keep the previous block's values; their outputs are never read.
        int first = 0;  // the first input pixel (in rows of cols) not yet interleaved
        if (lanes == kVec && cols == a.inw) {
            int iy = 0, ix = 0;
            for (; first + kVec <= rows * cols; first += kVec) {
                vf v[kVec];
                for (int l = 0; l < kVec; l++)
                    KERNEL_LOAD(v[l], a.in + (c0 + l) * a.in_cstep + first);
                transpose_square(v);
                for (int j = 0; j < kVec; j++) {
                    KERNEL_STORE(
                        in_block +
                            (static_cast<size_t>(iy + a.pad_top) * wpad + ix + a.pad_left) * kVec,
                        v[j]);
                    if (++ix == cols) ix = 0, iy++;
                }
            }
        }
        for (int l = 0; l < lanes; l++) {
            const float* src = a.in + (c0 + l) * a.in_cstep;
            for (int i = first; i < rows * cols; i++) {
                const int iy = i / cols, ix = i % cols;
                in_block[(static_cast<size_t>(iy + a.pad_top) * wpad + ix + a.pad_left) * kVec +
                         l] = src[static_cast<size_t>(iy) * a.inw + ix];
            }
        }
        float lane_values[kVec];
        vf kv[9], bias = zero;
        for (int t = 0; t < 9; t++) {
            for (int l = 0; l < kVec; l++)
                lane_values[l] = l < lanes ? a.weights[static_cast<size_t>(c0 + l) * 9 + t] : 0.f;
            KERNEL_LOAD(kv[t], lane_values);
        }
        if (a.bias) {
            for (int l = 0; l < kVec; l++) lane_values[l] = l < lanes ? a.bias[c0 + l] : 0.f;
            KERNEL_LOAD(bias, lane_values);
        }
        for (int y = 0; y < a.outh; y++) {
            const float* row = in_block + static_cast<size_t>(s * y) * wpad * kVec;
            float* out_row = out_block + static_cast<size_t>(y) * a.outw * kVec;
            if (s == 1 && dw == 1 && dh == 1) {
                channel_block_row<1, 1>(row, wpad, a.outw, kv, bias, relu_here, out_row);
                continue;
            }
            if (s == 1 && dw == 2 && dh == 2) {
                channel_block_row<1, 2>(row, wpad, a.outw, kv, bias, relu_here, out_row);
                continue;
            }
            if (s == 2 && dw == 1 && dh == 1) {
                channel_block_row<2, 1>(row, wpad, a.outw, kv, bias, relu_here, out_row);
                continue;
            }
            for (int x = 0; x < a.outw; x++) {
                const float* base = row + static_cast<size_t>(s * x) * kVec;
                vf acc = bias;
                for (int t = 0; t < 9; t++) {
                    vf v;
                    KERNEL_LOAD(v, base + tap[t]);
                    acc += v * kv[t];
                }
                if (relu_here) acc = acc < zero ? zero : acc;
                KERNEL_STORE(out_row + static_cast<size_t>(x) * kVec, acc);
            }
        }
        // Taken back apart the same way.
        int done = 0;
        if (lanes == kVec) {
            for (; done + kVec <= plane; done += kVec) {
                vf v[kVec];
                for (int j = 0; j < kVec; j++)
                    KERNEL_LOAD(v[j], out_block + static_cast<size_t>(done + j) * kVec);
                transpose_square(v);
                for (int l = 0; l < kVec; l++)
                    KERNEL_STORE(a.out + (c0 + l) * a.out_cstep + done, v[l]);
            }
        }
        for (int l = 0; l < lanes; l++) {
            float* dst = a.out + (c0 + l) * a.out_cstep;
            for (int i = done; i < plane; i++)
                dst[i] = out_block[static_cast<size_t>(i) * kVec + l];
            // A plane's rows are contiguous: one span.
            if (!rest.empty())
                store_finished(dst, dst, plane, rest, (c0 + l) * a.out_cstep, c0 + l);
        }
    }
    delete[] out_block;
    delete[] in_block;
    return true;
}

template <int N>
struct Count {
    static constexpr int value = N;
};

// R vectors of outputs of one plane of depthwise_by_plane_vectors, starting at outputs at[0..R),
// side by side so that their chains of multiply-adds overlap: each output one chain of its nine
// taps from the bias. centre is the plane between its zero margins; inside the masks of the
// taps beside the left and right edges (plane ints each).
template <int R>
inline void plane_vectors(const float* centre, const int* inside, int plane, int w, int dw, int dh,
                          const int* at, const vf* kv, float bias, bool relu, float* dst) {
    typedef int vi __attribute__((vector_size(KERNEL_VEC_BYTES)));
    const vf zero = {};
    vf acc[R];
    vi left[R], right[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        acc[r] = zero + bias;
        KERNEL_LOAD(left[r], inside + at[r]);
        KERNEL_LOAD(right[r], inside + plane + at[r]);
    }
#pragma GCC unroll 9
    for (int t = 0; t < 9; t++) {
        const int offset = (t / 3 - 1) * dh * w + (t % 3 - 1) * dw;
#pragma GCC unroll 4
        for (int r = 0; r < R; r++) {
            vf v;
            KERNEL_LOAD(v, centre + at[r] + offset);
            if (t % 3 == 0) v = (vf)((vi)v & left[r]);
            if (t % 3 == 2) v = (vf)((vi)v & right[r]);
            acc[r] += v * kv[t];
        }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; r++) {
        if (relu) acc[r] = acc[r] < zero ? zero : acc[r];
        KERNEL_STORE(dst + at[r], acc[r]);
    }
}

// A 3x3 depthwise convolution at stride 1 whose output plane is its input plane (a border of
// the dilation on every side) and narrower than a vector, though at least a vector in all. The
// rows of a plane are contiguous, so a vector of outputs spans rows and parts of rows, and each
// tap is one load at a constant offset from the outputs: its lanes past the left or right edge
// masked to zero, the rows above and below the plane read from zero margins. Each output's nine
// taps are summed from the bias in order, the zeros of the border included, as the channel
// blocks sum them: the same bits, with no channels to interleave and take apart. False when
// its scratch memory cannot be had.
bool depthwise_by_plane_vectors(const DepthwiseArgs& a, const Epilogue& ep) {
    const int w = a.outw, plane = a.outw * a.outh, dw = a.dilation_w, dh = a.dilation_h;
    const int margin = dh * w + dw;
    // The planes are copied kBatch at a time, then run: a load straight after the stores of the
    // copy it reads, at another offset, would wait for them to reach the cache.
    constexpr int kBatch = 16;
    const size_t stride = static_cast<size_t>(plane) + 2 * margin;
    float* padded = new (std::nothrow) float[stride * kBatch]();
    // Per output: all ones where the tap dw to the left (first half) or right (second half) lies
    // inside the row, else zero.
    int* inside = new (std::nothrow) int[2 * static_cast<size_t>(plane)];
    if (!padded || !inside) {
        delete[] inside;
        delete[] padded;
        return false;
    }
    for (int i = 0; i < plane; i++) {
        inside[i] = i % w >= dw ? -1 : 0;
        inside[plane + i] = i % w + dw < w ? -1 : 0;
    }
    const bool relu_here = ep.relu && !ep.addend && !ep.slopes;
    Epilogue rest = ep;
    if (relu_here) rest.relu = false;
    const vf zero = {};
    for (int q = 0; q < a.channels; q++) {
        float* centre = padded + (q % kBatch) * stride + margin;
        if (q % kBatch == 0)
            for (int c = q; c < a.channels && c < q + kBatch; c++)
                copy_row(centre + (c - q) * stride, a.in + c * a.in_cstep, plane);
        vf kv[9];
        for (int t = 0; t < 9; t++) kv[t] = zero + a.weights[static_cast<size_t>(q) * 9 + t];
        const float b = a.bias ? a.bias[q] : 0.f;
        float* dst = a.out + q * a.out_cstep;
        // Vectors at every kVec outputs, the last one moved back to end at the plane's end
        // (outputs it covers again get the same values), four side by side.
        const int vectors = (plane + kVec - 1) / kVec;
        int v = 0;
        const auto run = [&](auto side_by_side) {
            constexpr int R = decltype(side_by_side)::value;
            int at[R];
            for (int r = 0; r < R; r++) at[r] = min_int((v + r) * kVec, plane - kVec);
            plane_vectors<R>(centre, inside, plane, w, dw, dh, at, kv, b, relu_here, dst);
            v += R;
        };
        while (v + 4 <= vectors) run(Count<4>());
        if (v + 2 <= vectors) run(Count<2>());
        if (v < vectors) run(Count<1>());
        if (!rest.empty()) store_finished(dst, dst, plane, rest, q * a.out_cstep, q);
    }
    delete[] inside;
    delete[] padded;
    return true;
}

// The zero border is applied virtually: pixels whose window lies inside the input take the
// vectorised row kernels, the few along the border a bounds-checked sum.
void depthwise_by_rows(const DepthwiseArgs& a, const Epilogue& ep) {
    const bool fused3x3 =
        a.kernel_w == 3 && a.kernel_h == 3 && (a.stride_w == 1 || a.stride_w == 2);
    const int kext_w = a.dilation_w * (a.kernel_w - 1) + 1,
              kext_h = a.dilation_h * (a.kernel_h - 1) + 1;
    const int outw = a.outw, inw = a.inw;
    // Output columns [xs, xe) have their whole window inside the input's columns.
    int xs = (a.pad_left + a.stride_w - 1) / a.stride_w;
    int xe = inw - kext_w + a.pad_left >= 0 ? (inw - kext_w + a.pad_left) / a.stride_w + 1 : 0;
    xs = xs < outw ? xs : outw;
    xe = xe < outw ? xe : outw;
    if (xe < xs) xe = xs;
    const float* p[9];
    for (int q = 0; q < a.channels; q++) {
        const float* src = a.in + q * a.in_cstep;
        const float* kw = a.weights + static_cast<size_t>(q) * a.kernel_w * a.kernel_h;
        float* dst = a.out + q * a.out_cstep;
        const float b = a.bias ? a.bias[q] : 0.f;
        for (int y = 0; y < a.outh; y++) {
            float* orow = dst + static_cast<size_t>(y) * outw;
            const int iy0 = y * a.stride_h - a.pad_top;
            const bool rows_inside = iy0 >= 0 && iy0 + kext_h <= a.inh;
            const int fs = rows_inside ? xs : outw, fe = rows_inside ? xe : outw;
            for (int x = 0; x < outw; x++) {
                if (x == fs) x = fe;
                if (x >= outw) break;
                orow[x] =
                    depthwise_edge(src, inw, a.inh, kw, b, a.kernel_w, a.kernel_h, a.dilation_w,
                                   a.dilation_h, x * a.stride_w - a.pad_left, iy0);
            }
            if (fs < fe) {
                // Input element under output column fs, row iy0.
                const float* base =
                    src + static_cast<size_t>(iy0) * inw + (fs * a.stride_w - a.pad_left);
                float* o = orow + fs;
                const int n = fe - fs;
                if (fused3x3) {
                    for (int t = 0; t < 9; t++)
                        p[t] = base + static_cast<size_t>(t / 3) * a.dilation_h * inw +
                               t % 3 * a.dilation_w;
                    if (a.stride_w == 1)
                        depthwise3x3_span<1>(o, n, p, kw, b);
                    else
                        depthwise3x3_span<2>(o, n, p, kw, b);
                } else {
                    for (int x = 0; x < n; x++) o[x] = b;
                    for (int ky = 0; ky < a.kernel_h; ky++) {
                        const float* irow = base + static_cast<size_t>(ky) * a.dilation_h * inw;
                        for (int kx = 0; kx < a.kernel_w; kx++) {
                            const float w = kw[ky * a.kernel_w + kx];
                            const float* pp = irow + kx * a.dilation_w;
                            if (a.stride_w == 1)
                                depthwise_row<1>(o, n, pp, 1, w);
                            else if (a.stride_w == 2)
                                depthwise_row<2>(o, n, pp, 2, w);
                            else
                                depthwise_row<0>(o, n, pp, a.stride_w, w);
                        }
                    }
                }
            }
            if (!ep.empty())
                store_finished(orow, orow, outw, ep,
                               q * a.out_cstep + static_cast<size_t>(y) * outw, q);
        }
    }
}

// The zero border (pad_left columns, pad_top rows; right and bottom follow from the output
// size) is never copied out as a padded blob: 3x3 kernels on planes narrower than a vector run
// along the plane as one span when it keeps its size at stride 1, else a vector of channels at a
// time; strides of 1 and 2 through one channel's phase planes at a time
// (which stay in the first- or second-level cache); other strides row by row on the input.
void depthwise_conv2d(const float* in, int inw, int inh, int channels, size_t in_cstep,
                      const float* weights, const float* bias, int kernel_w, int kernel_h,
                      int dilation_w, int dilation_h, int stride_w, int stride_h, int pad_left,
                      int pad_top, float* out, int outw, int outh, size_t out_cstep,
                      const Epilogue& ep) {
    const DepthwiseArgs a = {in,         inw,      inh,      channels, in_cstep,
                             weights,    bias,     kernel_w, kernel_h, dilation_w,
                             dilation_h, stride_w, stride_h, pad_left, pad_top,
                             out,        outw,     outh,     out_cstep};
    const bool is3x3 = kernel_w == 3 && kernel_h == 3;
    const bool same_plane = stride_w == 1 && stride_h == 1 && outw == inw && outh == inh &&
                            pad_left == dilation_w && pad_top == dilation_h;
    if (is3x3 && same_plane && outw < kVec && outw * outh >= kVec &&
        depthwise_by_plane_vectors(a, ep))
        return;
    if (is3x3 && stride_w == stride_h && outw < kVec && depthwise_by_channel_blocks(a, ep)) return;
    if (stride_w == stride_h && stride_w == 1 && depthwise_by_phases<1>(a, ep)) return;
    if (stride_w == stride_h && stride_w == 2 && depthwise_by_phases<2>(a, ep)) return;
    depthwise_by_rows(a, ep);
}

}  // namespace KERNEL_NS
}  // namespace kernels
}  // namespace ncnn
