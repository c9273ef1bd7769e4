// The vectorisable inner kernels, compiled once per instruction set: the including file
// defines KERNEL_NS and KERNEL_VEC_BYTES and is built with that set's compiler flags. The matrix
// products and the direct convolution; the depthwise kernels follow in depthwise_impl.inl.
#include <new>

// No standard-library templates here: their out-of-line copies would be shared between the
// builds by the linker, and one compiled for a wider instruction set could run on a CPU without it.
#include <cstddef>

#if defined(__AVX2__)
#include <immintrin.h>  // the in-register transposes
#endif

namespace ncnn {
namespace kernels {
namespace KERNEL_NS {

// Rows of C per micro tile: as many as the registers hold with two vectors per row (16 vector
// registers below AVX-512, 32 with it).
constexpr int kMR = KERNEL_VEC_BYTES >= 64 ? 12 : 6;
// KERNEL_VEC_BYTES: the including build's vector register width (16 for SSE2 and NEON, 32 for
// AVX2, 64 for AVX-512). A vector type wider than the hardware's would be split badly by the
// compiler.
constexpr int kVec = KERNEL_VEC_BYTES / 4;  // floats per vector
constexpr int kNR = 2 * kVec;               // columns of C per micro tile (one panel of B)
constexpr int kKC = 256;                    // depth of one B block (and of a tile's sums)

inline int min_int(int a, int b) { return a < b ? a : b; }

// One vector register of floats, so that the tile lives in registers.
typedef float vf __attribute__((vector_size(KERNEL_VEC_BYTES)));

// Loads and stores through memcpy: no alignment demands, and no vector type in a function
// signature (whose ABI would differ between the builds).
#define KERNEL_LOAD(v, p) __builtin_memcpy(&(v), (p), sizeof(vf))
#define KERNEL_STORE(p, v) __builtin_memcpy((p), &(v), sizeof(vf))

// R rows of NR sums, row i started by start(i, first vector, second vector), plus
// A[0..R)[0..kc) * B, row i handed to sink(i, first vector, second vector) at the end; A's
// element (i, k) at a.at(i, k), row k of B (NR floats) at brow(k). The accumulators are named
// variables, not an array, so that they stay in registers across the loop; rows past R are compiled
// away.
#define KERNEL_ROW_LOAD(i)         \
    vf c##i##0 = {}, c##i##1 = {}; \
    if (R > (i)) start(i, c##i##0, c##i##1);
#define KERNEL_ROW_FMA(i)            \
    if (R > (i)) {                   \
        const float av = a.at(i, k); \
        c##i##0 += b0 * av;          \
        c##i##1 += b1 * av;          \
    }
#define KERNEL_ROW_STORE(i) \
    if (R > (i)) sink(i, c##i##0, c##i##1);
#define KERNEL_ROWS(op) op(0) op(1) op(2) op(3) op(4) op(5) op(6) op(7) op(8) op(9) op(10) op(11)

// Never inlined: inside a larger function the compiler keeps that function's constants in vector
// registers across the loop and spills accumulators to make room.
template <int R, class ARows, class BRow, class Start, class Sink>
__attribute__((noinline)) void micro_tile(int kc, const ARows& a, BRow brow, const Start& start,
                                          const Sink& sink) {
    static_assert(R >= 1 && R <= 12, "rows of a tile");
    KERNEL_ROWS(KERNEL_ROW_LOAD)
    for (int k = 0; k < kc; k++) {
        vf b0, b1;
        const float* b = brow(k);
        KERNEL_LOAD(b0, b);
        KERNEL_LOAD(b1, b + kVec);
        KERNEL_ROWS(KERNEL_ROW_FMA)
    }
    KERNEL_ROWS(KERNEL_ROW_STORE)
}

#undef KERNEL_ROWS
#undef KERNEL_ROW_STORE
#undef KERNEL_ROW_FMA
#undef KERNEL_ROW_LOAD

// The rows of A a tile reads: packed by pack_a (one pointer with constant offsets reaches
// every row, sparing the general registers twelve row pointers), or in place, one pointer per row
// (no copy: better for products only a few panels wide, which would not repay the packing).
struct PackedRows {
    const float* p;
    float at(int i, int k) const { return p[k * kMR + i]; }
};
struct RowPointers {
    const float* const* r;
    float at(int i, int k) const { return r[i][k]; }
};

// What a tile's rows start from: the bias of its output channels (bias[i] for row i; zeros for
// none), straight into registers, or the tile buffer (partial sums of a deep product).
struct FromBias {
    const float* bias;
    __attribute__((always_inline)) void operator()(int i, vf& v0, vf& v1) const {
        const vf zero = {};
        v0 = zero + (bias ? bias[i] : 0.f);
        v1 = v0;
    }
};
struct FromBuffer {
    const float* tile;
    __attribute__((always_inline)) void operator()(int i, vf& v0, vf& v1) const {
        KERNEL_LOAD(v0, tile + kNR * i);
        KERNEL_LOAD(v1, tile + kNR * i + kVec);
    }
};

// Where a tile's rows go: back into the tile buffer (partial sums, and panels cut short by the
// edge of C, finished by the caller), or finished by the epilogue in registers straight into
// rows of C (row i at c + i * ldc, its addend at add + i * ldc, output channel ch0 + i), which
// spares a round trip through memory per tile.
struct ToBuffer {
    float* tile;
    __attribute__((always_inline)) void operator()(int i, const vf& v0, const vf& v1) const {
        KERNEL_STORE(tile + kNR * i, v0);
        KERNEL_STORE(tile + kNR * i + kVec, v1);
    }
};
struct FinishedRows {
    float* c;
    size_t ldc;
    const float* add;
    const Epilogue& ep;
    int ch0;
    __attribute__((always_inline)) void operator()(int i, vf v0, vf v1) const {
        const size_t at = i * ldc;
        if (add) {
            vf a0, a1;
            KERNEL_LOAD(a0, add + at);
            KERNEL_LOAD(a1, add + at + kVec);
            v0 += a0;
            v1 += a1;
        }
        // The comparisons of store_finished, NaN included.
        const vf zero = {};
        if (ep.relu) {
            v0 = v0 < zero ? zero : v0;
            v1 = v1 < zero ? zero : v1;
        }
        if (ep.slopes) {
            const float slope = ep.slopes[ep.one_slope ? 0 : ch0 + i];
            v0 = (v0 < zero ? zero : v0) + (zero < v0 ? zero : v0) * slope;
            v1 = (v1 < zero ? zero : v1) + (zero < v1 ? zero : v1) * slope;
        }
        KERNEL_STORE(c + at, v0);
        KERNEL_STORE(c + at + kVec, v1);
    }
};

template <class ARows, class BRow, class Start, class Sink>
inline void micro_tile_rows(int rows, int kc, const ARows& a, BRow brow, const Start& start,
                            const Sink& sink) {
    // Tiles taller than kMR are never asked for; they are not even compiled.
    switch (rows) {
        case 1:
            return micro_tile<1>(kc, a, brow, start, sink);
        case 2:
            return micro_tile<2>(kc, a, brow, start, sink);
        case 3:
            return micro_tile<3>(kc, a, brow, start, sink);
        case 4:
            return micro_tile<4>(kc, a, brow, start, sink);
        case 5:
            return micro_tile<5>(kc, a, brow, start, sink);
        default:
            break;
    }
    if constexpr (kMR > 6) {
        switch (rows) {
            case 6:
                return micro_tile<6>(kc, a, brow, start, sink);
            case 7:
                return micro_tile<7>(kc, a, brow, start, sink);
            case 8:
                return micro_tile<8>(kc, a, brow, start, sink);
            case 9:
                return micro_tile<9>(kc, a, brow, start, sink);
            case 10:
                return micro_tile<10>(kc, a, brow, start, sink);
            case 11:
                return micro_tile<11>(kc, a, brow, start, sink);
            default:
                return micro_tile<kMR>(kc, a, brow, start, sink);
        }
    } else {
        return micro_tile<kMR>(kc, a, brow, start, sink);
    }
}

// A (M x K) laid out for PackedRows by blocks of kMR rows: block b's column k is at
// (b * K + k) * kMR, its kMR values those of the block's rows (past M: never read).
inline size_t packed_a_floats(int M, int K) {
    return static_cast<size_t>((M + kMR - 1) / kMR) * kMR * (K > 0 ? K : 1);
}
inline void pack_a(const float* A, int lda, int M, int K, float* dst) {
    for (int i = 0; i < M; i++) {
        const float* src = A + static_cast<size_t>(i) * lda;
        float* block = dst + static_cast<size_t>(i / kMR) * kMR * K + i % kMR;
        for (int k = 0; k < K; k++) block[k * kMR] = src[k];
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

// Finishes dst[j..n) from src as far as vectors of kBytes go, at most once when `once`; returns
// where it stopped. The comparisons are those of std::max(v, 0) and std::min(v, 0), NaN included.
template <int kBytes, bool kOnce>
inline int finish_vectors(float* dst, const float* src, int j, int n, const float* add, bool relu,
                          bool prelu, float slope) {
    typedef float v4 __attribute__((vector_size(kBytes)));
    constexpr int kLanes = kBytes / 4;
    const v4 zero = {};
    for (; j + kLanes <= n; j += kLanes) {
        v4 v;
        __builtin_memcpy(&v, src + j, kBytes);
        if (add) {
            v4 a;
            __builtin_memcpy(&a, add + j, kBytes);
            v += a;
        }
        if (relu) v = v < zero ? zero : v;
        if (prelu) v = (v < zero ? zero : v) + (zero < v ? zero : v) * slope;
        __builtin_memcpy(dst + j, &v, kBytes);
        if (kOnce) return j + kLanes;
    }
    return j;
}

// dst[0..n) = src[0..n) finished by the epilogue; at is dst's offset from the start of the
// output (where the addend's matching element is), ch its output channel. dst may be src.
// Rows shorter than a vector (8 x 8 planes under AVX-512) take the narrower vectors.
inline void store_finished(float* dst, const float* src, int n, const Epilogue& ep, size_t at,
                           int ch) {
    const float* add = ep.addend ? ep.addend + at : nullptr;
    const bool prelu = ep.slopes != nullptr;
    const float slope = prelu ? ep.slopes[ep.one_slope ? 0 : ch] : 0.f;
    int j = finish_vectors<KERNEL_VEC_BYTES, false>(dst, src, 0, n, add, ep.relu, prelu, slope);
    if (KERNEL_VEC_BYTES > 32)
        j = finish_vectors<32, true>(dst, src, j, n, add, ep.relu, prelu, slope);
    if (KERNEL_VEC_BYTES > 16)
        j = finish_vectors<16, true>(dst, src, j, n, add, ep.relu, prelu, slope);
    for (; j < n; j++) {
        float v = src[j];
        if (add) v += add[j];
        if (ep.relu) v = v < 0.f ? 0.f : v;
        if (prelu) v = (v < 0.f ? 0.f : v) + (0.f < v ? 0.f : v) * slope;
        dst[j] = v;
    }
}

// Rows of C per tile of a product one vector wide: twice those of a two-vector tile, the
// registers holding one accumulator per row.
constexpr int kNarrowRows = 2 * kMR;

// R rows of a product one vector wide: row i of A at a + i * lda (rows past `rows` repeat the
// first one, their sums never stored), row k of B as b.row(k, lane) gives it (kVec readable
// floats). Each sum starts from the bias and takes the products in order of k, as the two-vector
// tiles do, so the values are the same. Row i's vector goes to sink(i, its kVec floats).
template <int R, class BRows, class Sink>
__attribute__((noinline)) void narrow_tile(int rows, int K, const float* a, size_t lda,
                                           const BRows& b, const float* bias, const Sink& sink) {
    const vf zero = {};
    vf acc[R];
    const float* arow[R];
#pragma GCC unroll 24
    for (int i = 0; i < R; i++) {
        const int r = i < rows ? i : 0;
        acc[i] = zero + (bias ? bias[r] : 0.f);
        arow[i] = a + r * lda;
    }
    alignas(64) float lane[kVec];
    for (int k = 0; k < K; k++) {
        vf bv;
        KERNEL_LOAD(bv, b.row(k, lane));
#pragma GCC unroll 24
        for (int i = 0; i < R; i++) acc[i] += bv * arow[i][k];
    }
    alignas(64) float out[kVec];
    for (int i = 0; i < rows; i++) {
        KERNEL_STORE(out, acc[i]);
        sink(i, out);
    }
}

// Rows m0 of the product M high in tiles of kNarrowRows, a shorter one (rounded up to a quarter
// of that) at the end; sink_for(m0) makes the sink of the tile at row m0.
template <class BRows, class SinkFor>
void narrow_rows(int M, int K, const float* A, size_t lda, const BRows& b, const float* bias,
                 const SinkFor& sink_for) {
    constexpr int kQuarter = kNarrowRows / 4;
    for (int m0 = 0; m0 < M; m0 += kNarrowRows) {
        const int rows = min_int(kNarrowRows, M - m0);
        const float* a = A + m0 * lda;
        const float* b0 = bias ? bias + m0 : nullptr;
        const auto sink = sink_for(m0);
        switch ((rows + kQuarter - 1) / kQuarter) {
            case 1:
                narrow_tile<kQuarter>(rows, K, a, lda, b, b0, sink);
                break;
            case 2:
                narrow_tile<2 * kQuarter>(rows, K, a, lda, b, b0, sink);
                break;
            case 3:
                narrow_tile<3 * kQuarter>(rows, K, a, lda, b, b0, sink);
                break;
            default:
                narrow_tile<kNarrowRows>(rows, K, a, lda, b, b0, sink);
                break;
        }
    }
}

// Rows of a matrix B of n <= kVec columns, row stride ldb: in place while a whole vector stays
// inside B (the first `whole` rows), else through a copy of the row's n floats.
struct StridedRows {
    const float* b;
    size_t ldb;
    int n, whole;
    const float* row(int k, float* lane) const {
        const float* r = b + k * ldb;
        if (k < whole) return r;
        for (int j = 0; j < kVec; j++) lane[j] = j < n ? r[j] : 0.f;
        return lane;
    }
};

// C = A * B for N <= kVec.
void sgemm_narrow(int M, int N, int K, const float* A, int lda, const float* B, int ldb,
                  const float* bias, float* C, int ldc, const Epilogue& ep) {
    // Row k's vector lies inside B when k * ldb + kVec <= (K - 1) * ldb + N.
    const long long last = static_cast<long long>(K - 1) * ldb + N - kVec;
    const long long whole = last < 0 ? 0 : ldb == 0 ? K : last / ldb + 1;
    const StridedRows rows{B, static_cast<size_t>(ldb), N, static_cast<int>(whole < K ? whole : K)};
    narrow_rows(M, K, A, lda, rows, bias, [&](int m0) {
        return [=, &ep](int i, const float* v) {
            const size_t at = static_cast<size_t>(m0 + i) * ldc;
            store_finished(C + at, v, N, ep, at, m0 + i);
        };
    });
}

// Rows of B that start at offsets from one base: in place while a whole vector ends by `end`,
// else through a copy of the row's n floats.
struct OffsetRows {
    const float* base;
    const size_t* offsets;
    size_t end;
    int n;
    const float* row(int k, float* lane) const {
        const float* r = base + offsets[k];
        if (offsets[k] + kVec <= end) return r;
        for (int j = 0; j < kVec; j++) lane[j] = j < n ? r[j] : 0.f;
        return lane;
    }
};

// A convolution at stride 1 of an already padded input (pw columns) whose outputs, laid out on
// the padded grid (output row y at y * pw), span at most one vector: n = (outh - 1) * pw + outw.
// Then tap k of every output is one contiguous row of the input, read in place as a row of B:
// no im2col matrix, and the columns between output rows are computed but never stored.
// Returns 0, or -100 when its scratch memory cannot be had.
int conv2d_narrow(const float* in, int pw, int ph, int inch, size_t in_cstep, const float* weights,
                  const float* bias, int outch, int kernel_w, int kernel_h, int dilation_w,
                  int dilation_h, float* out, int outw, int outh, size_t out_cstep,
                  const Epilogue& ep) {
    const int K = inch * kernel_w * kernel_h;
    size_t* offsets = new (std::nothrow) size_t[K > 0 ? K : 1];
    if (!offsets) return -100;
    int k = 0;
    for (int ic = 0; ic < inch; ic++)
        for (int ky = 0; ky < kernel_h; ky++)
            for (int kx = 0; kx < kernel_w; kx++)
                offsets[k++] = ic * in_cstep + static_cast<size_t>(ky) * dilation_h * pw +
                               static_cast<size_t>(kx) * dilation_w;
    const int n = (outh - 1) * pw + outw;
    const OffsetRows rows{in, offsets, (inch - 1) * in_cstep + static_cast<size_t>(ph) * pw, n};
    narrow_rows(outch, K, weights, K, rows, bias, [&](int m0) {
        return [=, &ep](int i, const float* v) {
            const int ch = m0 + i;
            for (int y = 0; y < outh; y++) {
                const size_t at = ch * out_cstep + static_cast<size_t>(y) * outw;
                store_finished(out + at, v + y * pw, outw, ep, at, ch);
            }
        };
    });
    delete[] offsets;
    return 0;
}

void sgemm(int M, int N, int K, const float* A, int lda, const float* B, int ldb, const float* bias,
           float* C, int ldc, const Epilogue& ep) {
    if (M <= 0 || N <= 0) return;
    // Products one vector wide would leave most of a two-vector tile empty.
    if (N <= kVec) return sgemm_narrow(M, N, K, A, lda, B, ldb, bias, C, ldc, ep);
    const Epilogue none;
    alignas(64) float panel[kKC * kNR];
    alignas(64) float tile[kMR * kNR];
    // A is packed once for all the column panels when there are enough of them to repay it (and
    // the memory is there); else the tiles read its rows in place.
    constexpr int kPanelsToPack = 8;
    float* packed =
        N >= kPanelsToPack * kNR ? new (std::nothrow) float[packed_a_floats(M, K)] : nullptr;
    if (packed) pack_a(A, lda, M, K, packed);
    for (int n0 = 0; n0 < N; n0 += kNR) {
        const int nr = min_int(kNR, N - n0);
        for (int k0 = 0; k0 < K || k0 == 0; k0 += kKC) {
            const int kc = min_int(kKC, K - k0);
            // Whole panels of B are read in place, row k at b_base + k * b_step: copying them
            // cost more than the tiles' reads, which the caches serve as well from B. The last
            // panel, cut short by the edge of C, is copied with zero columns past N.
            const bool in_place = nr == kNR;
            for (int k = 0; k < kc && !in_place; k++) {
                const float* src = B + static_cast<size_t>(k0 + k) * ldb + n0;
                float* dst = panel + k * kNR;
                for (int j = 0; j < kNR; j++) dst[j] = j < nr ? src[j] : 0.f;
            }
            const float* b_base = in_place ? B + static_cast<size_t>(k0) * ldb + n0 : panel;
            const size_t b_step = in_place ? static_cast<size_t>(ldb) : kNR;
            for (int m0 = 0; m0 < M; m0 += kMR) {
                const int mr = min_int(kMR, M - m0);
                if (K <= 0) {
                    // No products at all: the bias alone, finished.
                    fill_tile_rows(tile, mr, bias, m0);
                    for (int i = 0; i < mr; i++) {
                        const size_t at = static_cast<size_t>(m0 + i) * ldc + n0;
                        store_finished(C + at, tile + i * kNR, nr, ep, at, m0 + i);
                    }
                    continue;
                }
                const auto brow = [b_base, b_step](int k) { return b_base + k * b_step; };
                const auto run = [&](const auto& start, const auto& sink) {
                    if (packed) {
                        const PackedRows a{packed + (static_cast<size_t>(m0) * K + k0 * kMR)};
                        micro_tile_rows(mr, kc, a, brow, start, sink);
                        return;
                    }
                    const float* rows[kMR];
                    for (int i = 0; i < kMR; i++)
                        rows[i] = A + static_cast<size_t>(m0 + (i < mr ? i : 0)) * lda + k0;
                    micro_tile_rows(mr, kc, RowPointers{rows}, brow, start, sink);
                };
                // Partial sums of a deep product are stored as they are, finished once.
                const Epilogue& e = k0 + kKC >= K ? ep : none;
                const size_t at = static_cast<size_t>(m0) * ldc + n0;
                const auto run_from = [&](const auto& start) {
                    if (nr == kNR) {
                        run(start, FinishedRows{C + at, static_cast<size_t>(ldc),
                                                e.addend ? e.addend + at : nullptr, e, m0});
                        return;
                    }
                    run(start, ToBuffer{tile});
                    for (int i = 0; i < mr; i++)
                        store_finished(C + at + static_cast<size_t>(i) * ldc, tile + i * kNR, nr, e,
                                       at + static_cast<size_t>(i) * ldc, m0 + i);
                };
                if (k0 == 0) {
                    run_from(FromBias{bias ? bias + m0 : nullptr});
                    continue;
                }
                for (int i = 0; i < mr; i++) {
                    const float* c = C + static_cast<size_t>(m0 + i) * ldc + n0;
                    for (int j = 0; j < kNR; j++) tile[i * kNR + j] = j < nr ? c[j] : 0.f;
                }
                run_from(FromBuffer{tile});
            }
            if (K <= 0) break;
        }
    }
    delete[] packed;
}

// The columns x of a copy row (padded column p + x * s) whose input column p + x * s - pad_left
// lies inside [0, inw): [x0, x1), empty when none does.
inline void inside_columns(int p, int s, int pad_left, int inw, int n, int& x0, int& x1) {
    const int first = pad_left - p;  // padded-to-input offset of copy column 0
    x0 = first > 0 ? (first + s - 1) / s : 0;
    x1 = (inw + pad_left - p + s - 1) / s;
    x1 = min_int(x1, n);
    if (x0 > x1) x0 = x1;
}

// Convolution as a matrix product whose B rows are read straight from the input: for each
// output row, row k of B (tap k = input channel, kernel row, kernel column) starts at the input
// element under output column 0, so kNR output columns are kNR consecutive input values (column
// phases of the input make that true for horizontal strides above 1). The border of pad_left,
// pad_top, pad_right and pad_bottom (filled with pad_value) is written straight into the phases;
// an input at stride 1 with a border gets one phase, its padded copy; at stride 1 without one it
// is read in place. Nothing else is copied but the last partial block of each row.
// Returns 0, or -100 when its scratch memory cannot be had.
int conv2d_direct(const float* in, int inw, int inh, int inch, size_t in_cstep, int pad_left,
                  int pad_top, int pad_right, int pad_bottom, float pad_value, const float* weights,
                  const float* bias, int outch, int kernel_w, int kernel_h, int dilation_w,
                  int dilation_h, int stride_w, int stride_h, float* out, int outw, int outh,
                  size_t out_cstep, const Epilogue& ep) {
    const int K = inch * kernel_w * kernel_h;
    const int s = stride_w;
    const bool border = pad_left != 0 || pad_top != 0 || pad_right != 0 || pad_bottom != 0;
    const bool copied = s > 1 || border;
    // The padded input's size, and that of one phase.
    const int pw = inw + pad_left + pad_right;
    const int ph = inh + pad_top + pad_bottom;
    const int phase_w = (pw + s - 1) / s;
    float* phases = nullptr;
    if (copied) {
        phases = new (std::nothrow) float[static_cast<size_t>(inch) * s * ph * phase_w];
        if (!phases) return -100;
        for (int ic = 0; ic < inch; ic++)
            for (int p = 0; p < s; p++) {
                const int n = (pw - p + s - 1) / s;
                int x0, x1;
                inside_columns(p, s, pad_left, inw, n, x0, x1);
                for (int y = 0; y < ph; y++) {
                    float* dst = phases + ((static_cast<size_t>(ic) * s + p) * ph + y) * phase_w;
                    const int sy = y - pad_top;
                    if (sy < 0 || sy >= inh) {
                        for (int x = 0; x < n; x++) dst[x] = pad_value;
                        continue;
                    }
                    for (int x = 0; x < x0; x++) dst[x] = pad_value;
                    // Copy column x is input column c + x * s.
                    const float* row = in + ic * in_cstep + static_cast<size_t>(sy) * inw;
                    const int c = p - pad_left;
                    if (s == 1)
                        for (int x = x0; x < x1; x++) dst[x] = row[c + x];  // vectorised
                    else if (s == 2)
                        for (int x = x0; x < x1; x++) dst[x] = row[c + 2 * x];  // vectorised
                    else
                        for (int x = x0; x < x1; x++) dst[x] = row[c + x * s];
                    for (int x = x1; x < n; x++) dst[x] = pad_value;
                }
            }
    }
    const float** taps = new (std::nothrow) const float*[2 * static_cast<size_t>(K)];
    float* panel = new (std::nothrow) float[static_cast<size_t>(K) * kNR];
    float* packed = new (std::nothrow) float[packed_a_floats(outch, K)];
    if (!taps || !panel || !packed) {
        delete[] packed;
        delete[] panel;
        delete[] taps;
        delete[] phases;
        return -100;
    }
    pack_a(weights, K, outch, K, packed);
    alignas(64) float tile[kMR * kNR];
    // The taps of output row 0; those of row oy are row_step * oy floats on.
    const float** origin = taps + K;
    int t = 0;
    for (int ic = 0; ic < inch; ic++)
        for (int ky = 0; ky < kernel_h; ky++)
            for (int kx = 0; kx < kernel_w; kx++) {
                const int y = ky * dilation_h;
                const int off = kx * dilation_w;
                origin[t++] =
                    copied ? phases + ((static_cast<size_t>(ic) * s + off % s) * ph + y) * phase_w +
                                 off / s
                           : in + ic * in_cstep + static_cast<size_t>(y) * inw + off;
            }
    const size_t row_step = static_cast<size_t>(stride_h) * (copied ? phase_w : inw);
    for (int oy = 0; oy < outh; oy++) {
        for (int k = 0; k < K; k++) taps[k] = origin[k] + oy * row_step;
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
                const PackedRows a{packed + static_cast<size_t>(m0) * K};
                const FromBias start{bias ? bias + m0 : nullptr};
                const size_t at = m0 * out_cstep + static_cast<size_t>(oy) * outw + x0;
                if (nr == kNR) {
                    micro_tile_rows(
                        mr, K, a, [taps, x0](int k) { return taps[k] + x0; }, start,
                        FinishedRows{out + at, out_cstep, ep.addend ? ep.addend + at : nullptr, ep,
                                     m0});
                    continue;
                }
                micro_tile_rows(
                    mr, K, a, [panel](int k) { return panel + k * kNR; }, start, ToBuffer{tile});
                for (int i = 0; i < mr; i++)
                    store_finished(out + at + i * out_cstep, tile + i * kNR, nr, ep,
                                   at + i * out_cstep, m0 + i);
            }
        }
    }
    delete[] packed;
    delete[] panel;
    delete[] taps;
    delete[] phases;
    return 0;
}

// v[i] lane j swapped with v[j] lane i, for the kVec vectors v[0..kVec): in registers in the
// AVX2 and AVX-512 builds, through memory in the others.
inline void transpose_square(vf* v) {
#if KERNEL_VEC_BYTES == 64 && defined(__AVX512F__)
    // The zero-masking forms with every lane kept: the plain ones start from an undefined
    // vector, which GCC 12 warns about.
    constexpr __mmask16 kAll = 0xffff;
    __m512 r[16], t[16];
    for (int i = 0; i < 16; i++) r[i] = (__m512)v[i];
    // Pairs of rows interleaved by element, then by pairs of elements, then 128-bit quarters
    // gathered across four rows and across the two halves.
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_maskz_unpacklo_ps(kAll, r[i], r[i + 1]);
        t[i + 1] = _mm512_maskz_unpackhi_ps(kAll, r[i], r[i + 1]);
    }
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_maskz_shuffle_ps(kAll, t[i], t[i + 2], 0x44);
        r[i + 1] = _mm512_maskz_shuffle_ps(kAll, t[i], t[i + 2], 0xee);
        r[i + 2] = _mm512_maskz_shuffle_ps(kAll, t[i + 1], t[i + 3], 0x44);
        r[i + 3] = _mm512_maskz_shuffle_ps(kAll, t[i + 1], t[i + 3], 0xee);
    }
    for (int i = 0; i < 4; i++) {
        t[i] = _mm512_maskz_shuffle_f32x4(kAll, r[i], r[i + 4], 0x88);
        t[i + 4] = _mm512_maskz_shuffle_f32x4(kAll, r[i], r[i + 4], 0xdd);
        t[i + 8] = _mm512_maskz_shuffle_f32x4(kAll, r[i + 8], r[i + 12], 0x88);
        t[i + 12] = _mm512_maskz_shuffle_f32x4(kAll, r[i + 8], r[i + 12], 0xdd);
    }
    for (int i = 0; i < 4; i++) {
        v[i] = (vf)_mm512_maskz_shuffle_f32x4(kAll, t[i], t[i + 8], 0x88);
        v[i + 8] = (vf)_mm512_maskz_shuffle_f32x4(kAll, t[i], t[i + 8], 0xdd);
        v[i + 4] = (vf)_mm512_maskz_shuffle_f32x4(kAll, t[i + 4], t[i + 12], 0x88);
        v[i + 12] = (vf)_mm512_maskz_shuffle_f32x4(kAll, t[i + 4], t[i + 12], 0xdd);
    }
#elif KERNEL_VEC_BYTES == 32 && defined(__AVX2__)
    __m256 r[8], t[8];
    for (int i = 0; i < 8; i++) r[i] = (__m256)v[i];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        r[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xee);
        r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xee);
    }
    for (int i = 0; i < 4; i++) {
        v[i] = (vf)_mm256_permute2f128_ps(r[i], r[i + 4], 0x20);
        v[i + 4] = (vf)_mm256_permute2f128_ps(r[i], r[i + 4], 0x31);
    }
#else
    float m[kVec][kVec];
    for (int i = 0; i < kVec; i++) KERNEL_STORE(m[i], v[i]);
    for (int i = 0; i < kVec; i++) {
        float col[kVec];
        for (int j = 0; j < kVec; j++) col[j] = m[j][i];
        KERNEL_LOAD(v[i], col);
    }
#endif
}

// y[i] = bias[i] + A[i][0] * x[0] + A[i][1] * x[1] + ..., in that order, one multiply-add per
// product as the product tiles take them: the bits of a product one column wide, with a row of
// A in each vector lane instead of in each vector. A's columns come into the lanes by squares
// of kVec rows by kVec columns transposed in registers. bias may be null.
void sgemv_in_order(int M, int K, const float* A, int lda, const float* x, const float* bias,
                    float* y) {
    alignas(64) float square[kVec * kVec];
    alignas(64) float lane[kVec];
    for (int i0 = 0; i0 < M; i0 += kVec) {
        const int rows = min_int(kVec, M - i0);
        for (int r = 0; r < kVec; r++) lane[r] = bias && r < rows ? bias[i0 + r] : 0.f;
        vf acc;
        KERNEL_LOAD(acc, lane);
        for (int k0 = 0; k0 < K; k0 += kVec) {
            const int cols = min_int(kVec, K - k0);
            vf v[kVec];
            if (rows == kVec && cols == kVec) {
                for (int r = 0; r < kVec; r++)
                    KERNEL_LOAD(v[r], A + static_cast<size_t>(i0 + r) * lda + k0);
            } else {
                // A square cut short by the edge of A, through zeros (never added: the
                // products stop at the last column).
                for (int r = 0; r < kVec; r++)
                    for (int j = 0; j < kVec; j++)
                        square[r * kVec + j] = r < rows && j < cols
                                                   ? A[static_cast<size_t>(i0 + r) * lda + k0 + j]
                                                   : 0.f;
                for (int r = 0; r < kVec; r++) KERNEL_LOAD(v[r], square + r * kVec);
            }
            transpose_square(v);  // lane r of v[j]: A[i0 + r][k0 + j]
            if (cols == kVec) {
#pragma GCC unroll 16
                for (int j = 0; j < kVec; j++) acc += v[j] * x[k0 + j];
            } else {
                for (int j = 0; j < cols; j++) acc += v[j] * x[k0 + j];
            }
        }
        KERNEL_STORE(lane, acc);
        for (int r = 0; r < rows; r++) y[i0 + r] = lane[r];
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

}  // namespace KERNEL_NS
}  // namespace kernels
}  // namespace ncnn
