// The fast kernels against their plain references, on sizes that exercise every tail loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "blob_builder.h"
#include "kernels/gemm.h"
#include "kernels/kernel_set.h"
#include "kernels/padding.h"
#include "kernels/pooling.h"
#include "ncnn/mat.h"

namespace {

using ncnn::Mat;
using ncnn::kernels::ConvGeometry;

const int kOddSizes[] = {1, 7, 13, 127};

float max_abs_diff(const float* a, const float* b, size_t n) {
    float m = 0.f;
    for (size_t i = 0; i < n; i++) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

float max_abs_diff_mat(const Mat& a, const Mat& b) {
    float m = 0.f;
    for (int q = 0; q < a.c; q++)
        m = std::max(m, max_abs_diff(a.channel(q), b.channel(q), static_cast<size_t>(a.w) * a.h));
    return m;
}

Mat random_mat(int w, int h, int c, nntest::Random& rng) {
    Mat m(w, h, c);
    for (int q = 0; q < c; q++) {
        float* p = m.channel(q);
        for (int i = 0; i < w * h; i++) p[i] = rng.next();
    }
    return m;
}

// Every kernel set this CPU can run, each checked against the references.
std::vector<const ncnn::kernels::KernelSet*> kernel_sets() {
    std::vector<const ncnn::kernels::KernelSet*> sets = {&ncnn::kernels::generic_kernels()};
    if (ncnn::kernels::x86_avx2_kernels()) sets.push_back(ncnn::kernels::x86_avx2_kernels());
    if (ncnn::kernels::x86_avx512_kernels()) sets.push_back(ncnn::kernels::x86_avx512_kernels());
    return sets;
}

// One product with these strides against the reference. C starts at 99 everywhere, so that a
// kernel writing past its columns into the row padding shows.
void ExpectSgemmMatchesReference(const ncnn::kernels::KernelSet& set, nntest::Random& rng, int M,
                                 int N, int K, int lda, int ldb, int ldc) {
    std::vector<float> A = rng.values(static_cast<size_t>(M) * lda);
    std::vector<float> B = rng.values(static_cast<size_t>(K) * ldb);
    std::vector<float> bias = rng.values(M);
    std::vector<float> C(static_cast<size_t>(M) * ldc, 99.f), R = C;
    set.sgemm(M, N, K, A.data(), lda, B.data(), ldb, bias.data(), C.data(), ldc, {});
    ncnn::kernels::sgemm_reference(M, N, K, A.data(), lda, B.data(), ldb, bias.data(), R.data(),
                                   ldc);
    const int blocks = 1 + K / 16;  // the bound grows by blocks of depth
    EXPECT_LT(max_abs_diff(C.data(), R.data(), C.size()), 1e-4f * blocks);
}

TEST(NnKernels, SgemmMatchesReferenceOnOddSizes) {
    nntest::Random rng(7);
    for (const auto* set : kernel_sets()) {
        SCOPED_TRACE(set->name);
        for (int M : kOddSizes)
            for (int N : kOddSizes)
                for (int K : {1, 7, 13, 127, 300}) {
                    SCOPED_TRACE(testing::Message() << "M=" << M << " N=" << N << " K=" << K);
                    // Padded strides, so that row starts are not where a dense matrix puts them.
                    ExpectSgemmMatchesReference(*set, rng, M, N, K, K + 3, N + 5, N + 2);
                }
    }
}

// Products many panels wide pack A once instead of reading its rows in place: both sides of
// the width where that starts, with odd heights and depths across a packed block of B.
TEST(NnKernels, SgemmMatchesReferenceOnWideProducts) {
    nntest::Random rng(8);
    for (const auto* set : kernel_sets()) {
        SCOPED_TRACE(set->name);
        const int panels8 = 8 * set->block_columns;
        for (int M : {1, 13, 25})
            for (int N : {panels8 - 1, panels8, panels8 + 19})
                for (int K : {7, 300}) {
                    SCOPED_TRACE(testing::Message() << "M=" << M << " N=" << N << " K=" << K);
                    ExpectSgemmMatchesReference(*set, rng, M, N, K, K + 1, N, N + 3);
                }
    }
}

// Products at most one vector wide run in tiles of one vector per row: every width up to a
// vector, heights that end in each size of last tile, and depths up to those of the detection
// heads. With B dense (its last rows end less than a vector before the end of B) and padded.
TEST(NnKernels, SgemmMatchesReferenceOnNarrowProducts) {
    nntest::Random rng(9);
    for (const auto* set : kernel_sets()) {
        SCOPED_TRACE(set->name);
        const int vec = set->block_columns / 2;
        for (int N : {1, vec - 1, vec})
            for (int M : {1, 5, 12, 13, 25, 49})
                for (int K : {1, 9, 2304})
                    for (int ldb : {N, N + 3}) {
                        SCOPED_TRACE(testing::Message()
                                     << "M=" << M << " N=" << N << " K=" << K << " ldb=" << ldb);
                        ExpectSgemmMatchesReference(*set, rng, M, N, K, K + 1, ldb, N + 2);
                    }
    }
}

TEST(NnKernels, SgemvMatchesReference) {
    nntest::Random rng(11);
    for (const auto* set : kernel_sets()) {
        SCOPED_TRACE(set->name);
        for (int M : kOddSizes)
            for (int K : kOddSizes) {
                SCOPED_TRACE(testing::Message() << "M=" << M << " K=" << K);
                std::vector<float> A = rng.values(static_cast<size_t>(M) * K), x = rng.values(K),
                                   bias = rng.values(M), y(M), r(M);
                set->sgemv(M, K, A.data(), K, x.data(), bias.data(), y.data());
                ncnn::kernels::sgemm_reference(M, 1, K, A.data(), K, x.data(), 1, bias.data(),
                                               r.data(), 1);
                EXPECT_LT(max_abs_diff(y.data(), r.data(), M), 1e-4f);
            }
    }
}

// The in-order product must give the bits of the same set's product one column wide (which
// the 1x1 layers rely on when they sum constant channels once), with and without a bias, on
// squares of rows and columns whole, cut short and spanning several, rows of A longer than K.
TEST(NnKernels, SgemvInOrderMatchesOneColumnProduct) {
    nntest::Random rng(12);
    struct InOrderCase {
        int M, K, lda;
    };
    const InOrderCase cases[] = {{1, 1, 1},    {7, 13, 13}, {16, 16, 16},
                                 {17, 33, 40}, {127, 7, 9}, {256, 256, 512}};
    for (const auto* set : kernel_sets())
        for (const InOrderCase& c : cases)
            for (bool with_bias : {true, false}) {
                SCOPED_TRACE(testing::Message() << set->name << " M=" << c.M << " K=" << c.K
                                                << " lda=" << c.lda << " bias " << with_bias);
                std::vector<float> A = rng.values(static_cast<size_t>(c.M) * c.lda),
                                   x = rng.values(c.K), bias = rng.values(c.M), y(c.M), column(c.M),
                                   r(c.M);
                const float* b = with_bias ? bias.data() : nullptr;
                set->sgemv_in_order(c.M, c.K, A.data(), c.lda, x.data(), b, y.data());
                set->sgemm(c.M, 1, c.K, A.data(), c.lda, x.data(), 1, b, column.data(), 1, {});
                ncnn::kernels::sgemm_reference(c.M, 1, c.K, A.data(), c.lda, x.data(), 1, b,
                                               r.data(), 1);
                EXPECT_EQ(std::memcmp(y.data(), column.data(), y.size() * sizeof(float)), 0);
                EXPECT_LT(max_abs_diff(y.data(), r.data(), c.M), 1e-4f * (1 + c.K / 16));
            }
}

struct ConvCase {
    int w, h, inch, outch, group;
    ConvGeometry g;
};

TEST(NnKernels, ConvolutionMatchesDirectLoops) {
    nntest::Random rng(13);
    const ConvCase cases[] = {
        {1, 1, 1, 1, 1, {1, 1, 1, 1, 1, 1}},
        {7, 7, 3, 8, 1, {3, 3, 1, 1, 1, 1}},
        {13, 7, 5, 13, 1, {3, 2, 1, 1, 2, 1}},
        {127, 13, 3, 7, 1, {2, 2, 1, 1, 1, 1}},
        {13, 13, 4, 6, 2, {3, 3, 2, 2, 1, 1}},
        {13, 127, 7, 1, 1, {1, 1, 1, 1, 1, 1}},
        {31, 17, 8, 16, 1, {3, 3, 5, 5, 1, 1}},
        {12, 12, 6, 9, 3, {3, 3, 1, 1, 2, 2}},
        {40, 9, 7, 13, 1, {3, 3, 1, 1, 3, 2}},
        {127, 1, 13, 7, 1, {1, 1, 1, 1, 1, 1}},
        {33, 5, 2, 3, 1, {5, 1, 2, 1, 2, 1}},
        {130, 6, 3, 7, 1, {3, 3, 1, 2, 2, 1}},
        // Tall enough for im2col to work in several bands of rows.
        {47, 120, 16, 5, 1, {3, 3, 1, 1, 1, 1}},
        {47, 60, 8, 4, 2, {3, 3, 1, 1, 1, 1}},
        // Output rows of 16 and 15 floats, copied into the matrix without a library call.
        {18, 5, 6, 16, 1, {3, 3, 1, 1, 1, 1}},
        {17, 5, 6, 16, 1, {3, 3, 1, 1, 1, 1}},
    };
    // No border, and uneven ones (written by the direct product into its copy of the input).
    const ncnn::kernels::Pads borders[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0, 1, 3}};
    for (const ConvCase& cc : cases)
        for (const ncnn::kernels::Pads& pads : borders) {
            SCOPED_TRACE(testing::Message()
                         << cc.w << "x" << cc.h << "x" << cc.inch << " -> " << cc.outch << " k"
                         << cc.g.kernel_w << "x" << cc.g.kernel_h << " s" << cc.g.stride_w << " d"
                         << cc.g.dilation_w << " g" << cc.group << " pads " << pads.left << ","
                         << pads.right << "," << pads.top << "," << pads.bottom);
            Mat in = random_mat(cc.w, cc.h, cc.inch, rng);
            const float pad_value = pads.left ? 0.5f : 0.f;
            Mat padded;
            ASSERT_EQ(ncnn::kernels::pad_border(in, padded, pads, pad_value), 0);
            const int outw = (padded.w - cc.g.kext_w()) / cc.g.stride_w + 1;
            const int outh = (padded.h - cc.g.kext_h()) / cc.g.stride_h + 1;
            std::vector<float> weights = rng.values(static_cast<size_t>(cc.outch) * cc.inch /
                                                    cc.group * cc.g.kernel_w * cc.g.kernel_h);
            std::vector<float> bias = rng.values(cc.outch);
            Mat fast(outw, outh, cc.outch), bordered(outw, outh, cc.outch),
                ref(outw, outh, cc.outch);
            ncnn::kernels::conv2d(padded, weights.data(), bias.data(), cc.group, cc.g, fast);
            ncnn::kernels::conv2d(in, pads, pad_value, weights.data(), bias.data(), cc.group, cc.g,
                                  bordered);
            ncnn::kernels::conv2d_reference(padded, weights.data(), bias.data(), cc.group, cc.g,
                                            ref);
            EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-4f);
            EXPECT_EQ(max_abs_diff_mat(bordered, fast), 0.f);
            if (cc.group != 1) continue;
            for (const auto* set : kernel_sets()) {
                SCOPED_TRACE(set->name);
                Mat direct(outw, outh, cc.outch);
                set->conv2d_direct(in, in.w, in.h, in.c, in.cstep, pads.left, pads.top, pads.right,
                                   pads.bottom, pad_value, weights.data(), bias.data(), cc.outch,
                                   cc.g.kernel_w, cc.g.kernel_h, cc.g.dilation_w, cc.g.dilation_h,
                                   cc.g.stride_w, cc.g.stride_h, direct, outw, outh, direct.cstep,
                                   {});
                EXPECT_LT(max_abs_diff_mat(direct, ref), 1e-4f);
            }
        }
}

// Stride-1 convolutions whose outputs span at most a vector on the padded grid read each tap's
// row of B in place: the 4 x 3 heads, single pixels, dilation, kernels that are not square, and
// depths past a packed block. Each case runs on the kernel sets whose vector it fits.
TEST(NnKernels, NarrowConvolutionMatchesDirectLoops) {
    nntest::Random rng(14);
    struct NarrowConvCase {
        int pw, ph, inch, outch;  // the padded input
        ConvGeometry g;
    };
    const NarrowConvCase cases[] = {
        {6, 5, 37, 12, {3, 3, 1, 1, 1, 1}}, {6, 5, 13, 6, {3, 3, 1, 1, 1, 1}},
        {4, 4, 7, 25, {3, 3, 1, 1, 1, 1}},  {3, 3, 5, 49, {3, 3, 1, 1, 1, 1}},
        {5, 5, 3, 7, {3, 3, 2, 2, 1, 1}},   {4, 2, 9, 13, {3, 1, 1, 1, 1, 1}},
        {3, 3, 300, 5, {2, 2, 1, 1, 1, 1}}, {2, 2, 3, 1, {1, 1, 1, 1, 1, 1}},
    };
    for (const NarrowConvCase& cc : cases) {
        SCOPED_TRACE(testing::Message()
                     << cc.pw << "x" << cc.ph << "x" << cc.inch << " -> " << cc.outch << " k"
                     << cc.g.kernel_w << "x" << cc.g.kernel_h << " d" << cc.g.dilation_w);
        const int outw = cc.pw - cc.g.kext_w() + 1, outh = cc.ph - cc.g.kext_h() + 1;
        Mat padded = random_mat(cc.pw, cc.ph, cc.inch, rng);
        std::vector<float> weights =
            rng.values(static_cast<size_t>(cc.outch) * cc.inch * cc.g.kernel_w * cc.g.kernel_h);
        std::vector<float> bias = rng.values(cc.outch);
        Mat ref(outw, outh, cc.outch);
        ncnn::kernels::conv2d_reference(padded, weights.data(), bias.data(), 1, cc.g, ref);
        for (const auto* set : kernel_sets()) {
            if ((outh - 1) * cc.pw + outw > set->block_columns / 2) continue;
            SCOPED_TRACE(set->name);
            Mat fast(outw, outh, cc.outch);
            ASSERT_EQ(set->conv2d_narrow(padded, cc.pw, cc.ph, cc.inch, padded.cstep,
                                         weights.data(), bias.data(), cc.outch, cc.g.kernel_w,
                                         cc.g.kernel_h, cc.g.dilation_w, cc.g.dilation_h, fast,
                                         outw, outh, fast.cstep, {}),
                      0);
            EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-4f * (1 + cc.inch / 16));
        }
    }
}

TEST(NnKernels, DepthwiseMatchesDirectLoops) {
    nntest::Random rng(17);
    for (const auto* set : kernel_sets()) {
        SCOPED_TRACE(set->name);
        for (int size : kOddSizes)
            for (int k : {2, 3, 5})
                for (int stride : {1, 2, 3})
                    for (int dilation : {1, 2})
                        for (int pad : {0, 1, 2}) {
                            ConvGeometry g{k, k, dilation, dilation, stride, stride};
                            const int w = size + g.kext_w() - 1, h = size + g.kext_h() + 1, c = 5;
                            SCOPED_TRACE(testing::Message()
                                         << w << "x" << h << " k" << k << " s" << stride << " d"
                                         << dilation << " pad " << pad);
                            Mat in = random_mat(w, h, c, rng);
                            // Asymmetric: pad on the left and top, one less on the right and
                            // bottom.
                            const int more = pad > 0 ? pad - 1 : 0;
                            ncnn::kernels::Pads pads{pad, more, pad, more};
                            Mat padded;
                            ASSERT_EQ(ncnn::kernels::pad_border(in, padded, pads, 0.f), 0);
                            const int outw = (padded.w - g.kext_w()) / stride + 1;
                            const int outh = (padded.h - g.kext_h()) / stride + 1;
                            std::vector<float> weights = rng.values(c * k * k),
                                               bias = rng.values(c);
                            Mat fast(outw, outh, c), ref(outw, outh, c);
                            set->depthwise_conv2d(in, in.w, in.h, c, in.cstep, weights.data(),
                                                  bias.data(), k, k, dilation, dilation, stride,
                                                  stride, pad, pad, fast, outw, outh, fast.cstep,
                                                  {});
                            ncnn::kernels::conv2d_reference(padded, weights.data(), bias.data(), c,
                                                            g, ref);
                            EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-5f);
                        }
    }
}

// 3x3 planes a few rows high and narrower than a vector, as the last stages of the networks
// have, run a vector of channels at a time or, keeping their size at stride 1, along the plane
// as one span: 21 channels (whole blocks and a partial one), planes of whole and partial squares
// of pixels for the transposes, borders and strides.
TEST(NnKernels, DepthwiseOnNarrowPlanesMatchesDirectLoops) {
    nntest::Random rng(23);
    struct NarrowCase {
        int outw, outh, stride, dilation;
    };
    // After the first ten: rows in runs of 8, 4, 2 and 1 outputs at the strides and dilations
    // those are built for, then planes one span at stride 1 (a vector and a few outputs more,
    // one column, seven vectors of a dilated plane, exactly one vector).
    const NarrowCase cases[] = {
        {4, 1, 1, 1},  {6, 1, 1, 2},  {9, 1, 1, 1}, {3, 5, 1, 1},  {5, 3, 1, 1},  {8, 8, 1, 2},
        {8, 6, 1, 1},  {15, 2, 1, 1}, {4, 3, 2, 1}, {8, 8, 2, 1},  {13, 2, 1, 1}, {7, 3, 2, 1},
        {11, 4, 1, 2}, {14, 3, 2, 1}, {5, 4, 1, 1}, {1, 20, 1, 1}, {7, 16, 1, 2}, {4, 4, 1, 1},
    };
    for (const auto* set : kernel_sets()) {
        for (const NarrowCase& nc : cases) {
            SCOPED_TRACE(testing::Message() << set->name << ": " << nc.outw << "x" << nc.outh
                                            << " s" << nc.stride << " d" << nc.dilation);
            const ConvGeometry g{3, 3, nc.dilation, nc.dilation, nc.stride, nc.stride};
            const int pad = nc.dilation, c = 21;
            const int w = (nc.outw - 1) * nc.stride + g.kext_w() - 2 * pad;
            const int h = (nc.outh - 1) * nc.stride + g.kext_h() - 2 * pad;
            Mat in = random_mat(w, h, c, rng), padded;
            ASSERT_EQ(ncnn::kernels::pad_border(in, padded, {pad, pad, pad, pad}, 0.f), 0);
            std::vector<float> weights = rng.values(c * 9), bias = rng.values(c);
            Mat fast(nc.outw, nc.outh, c), ref(nc.outw, nc.outh, c);
            set->depthwise_conv2d(in, in.w, in.h, c, in.cstep, weights.data(), bias.data(), 3, 3,
                                  nc.dilation, nc.dilation, nc.stride, nc.stride, pad, pad, fast,
                                  nc.outw, nc.outh, fast.cstep, {});
            ncnn::kernels::conv2d_reference(padded, weights.data(), bias.data(), c, g, ref);
            EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-5f);
        }
    }
}

// The finishing steps each kernel can apply in its store, against the same steps as plain passes
// over the reference's output.
struct EpilogueCase {
    const char* name;
    bool add, relu;
    int slopes;  // 0 none, 1 one for all channels, 2 one per channel
};

const EpilogueCase kEpilogues[] = {
    {"add", true, false, 0},
    {"relu", false, true, 0},
    {"add relu", true, true, 0},
    {"prelu per channel", false, false, 2},
    {"prelu one slope", false, false, 1},
    {"add prelu", true, false, 2},
};

// The epilogue for a case, with its addend and slopes drawn into the vectors it points at.
ncnn::kernels::Epilogue make_epilogue(const EpilogueCase& ec, size_t out_floats, int channels,
                                      nntest::Random& rng, std::vector<float>& addend,
                                      std::vector<float>& slopes) {
    ncnn::kernels::Epilogue ep;
    addend = rng.values(out_floats);
    slopes = rng.values(channels);
    if (ec.add) ep.addend = addend.data();
    ep.relu = ec.relu;
    if (ec.slopes) ep.slopes = slopes.data();
    ep.one_slope = ec.slopes == 1;
    return ep;
}

// out[i] of channel ch finished as the epilogue says, one step at a time.
void finish_plainly(float* out, size_t n, size_t at, int ch, const ncnn::kernels::Epilogue& ep) {
    for (size_t i = 0; i < n; i++) {
        float v = out[i];
        if (ep.addend) v += ep.addend[at + i];
        if (ep.relu) v = std::max(v, 0.f);
        if (ep.slopes) v = std::max(v, 0.f) + std::min(v, 0.f) * ep.slopes[ep.one_slope ? 0 : ch];
        out[i] = v;
    }
}

void finish_plainly(Mat& m, const ncnn::kernels::Epilogue& ep) {
    for (int q = 0; q < m.c; q++)
        finish_plainly(m.channel(q), static_cast<size_t>(m.w) * m.h, q * m.cstep, q, ep);
}

TEST(NnKernels, EpiloguesMatchPlainPasses) {
    nntest::Random rng(19);
    std::vector<float> addend, slopes;
    for (const auto* set : kernel_sets()) {
        for (const EpilogueCase& ec : kEpilogues) {
            SCOPED_TRACE(testing::Message() << set->name << ", " << ec.name);
            // Matrix products: one deeper than a packed block of B, one a vector wide on every
            // set.
            struct GemmSize {
                int M, N, K;
            };
            for (const GemmSize& size :
                 {GemmSize{7, 13, 1}, GemmSize{13, 127, 300}, GemmSize{29, 3, 40}}) {
                const int M = size.M, N = size.N, K = size.K, ldc = N + 2;
                SCOPED_TRACE(testing::Message() << "sgemm M=" << M << " N=" << N << " K=" << K);
                std::vector<float> A = rng.values(static_cast<size_t>(M) * K),
                                   B = rng.values(static_cast<size_t>(K) * N), bias = rng.values(M);
                std::vector<float> C(static_cast<size_t>(M) * ldc), R = C;
                const auto ep = make_epilogue(ec, C.size(), M, rng, addend, slopes);
                set->sgemm(M, N, K, A.data(), K, B.data(), N, bias.data(), C.data(), ldc, ep);
                ncnn::kernels::sgemm_reference(M, N, K, A.data(), K, B.data(), N, bias.data(),
                                               R.data(), ldc);
                for (int i = 0; i < M; i++)
                    finish_plainly(R.data() + static_cast<size_t>(i) * ldc, N,
                                   static_cast<size_t>(i) * ldc, i, ep);
                EXPECT_LT(max_abs_diff(C.data(), R.data(), C.size()), 1e-3f);
            }
            // A convolution read in place, with a partial last block on each row.
            {
                const ConvGeometry g{3, 3, 1, 1, 1, 1};
                Mat in = random_mat(41, 6, 5, rng);
                const int outw = 39, outh = 4, outch = 7;
                std::vector<float> weights = rng.values(outch * 5 * 9), bias = rng.values(outch);
                Mat fast(outw, outh, outch), ref(outw, outh, outch);
                const auto ep = make_epilogue(ec, fast.total(), outch, rng, addend, slopes);
                set->conv2d_direct(in, in.w, in.h, in.c, in.cstep, 0, 0, 0, 0, 0.f, weights.data(),
                                   bias.data(), outch, 3, 3, 1, 1, 1, 1, fast, outw, outh,
                                   fast.cstep, ep);
                ncnn::kernels::conv2d_reference(in, weights.data(), bias.data(), 1, g, ref);
                finish_plainly(ref, ep);
                EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-4f);
            }
            // A convolution whose 4 x 3 outputs span one vector on the padded grid (on the
            // sets whose vector holds them).
            if (set->block_columns / 2 >= 16) {
                const ConvGeometry g{3, 3, 1, 1, 1, 1};
                Mat padded = random_mat(6, 5, 11, rng);
                const int outch = 13;
                std::vector<float> weights = rng.values(outch * 11 * 9), bias = rng.values(outch);
                Mat fast(4, 3, outch), ref(4, 3, outch);
                const auto ep = make_epilogue(ec, fast.total(), outch, rng, addend, slopes);
                ASSERT_EQ(
                    set->conv2d_narrow(padded, 6, 5, 11, padded.cstep, weights.data(), bias.data(),
                                       outch, 3, 3, 1, 1, fast, 4, 3, fast.cstep, ep),
                    0);
                ncnn::kernels::conv2d_reference(padded, weights.data(), bias.data(), 1, g, ref);
                finish_plainly(ref, ep);
                EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-4f);
            }
            // Depthwise 3x3 with a border of 1: narrow planes a vector of channels at a time
            // (37 channels: whole blocks and a partial one), wider ones by stride phases for
            // strides 1 (by pairs of rows and a last odd row) and 2, and row by row for 3.
            for (int size : {7, 45})
                for (int stride : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message() << "depthwise " << size << " s" << stride);
                    const ConvGeometry g{3, 3, 1, 1, stride, stride};
                    const int c = 37;
                    Mat in = random_mat(size, size, c, rng), padded;
                    ASSERT_EQ(ncnn::kernels::pad_border(in, padded, {1, 1, 1, 1}, 0.f), 0);
                    const int out_size = (size + 2 - 3) / stride + 1;
                    std::vector<float> weights = rng.values(c * 9), bias = rng.values(c);
                    Mat fast(out_size, out_size, c), ref(out_size, out_size, c);
                    const auto ep = make_epilogue(ec, fast.total(), c, rng, addend, slopes);
                    set->depthwise_conv2d(in, in.w, in.h, c, in.cstep, weights.data(), bias.data(),
                                          3, 3, 1, 1, stride, stride, 1, 1, fast, out_size,
                                          out_size, fast.cstep, ep);
                    ncnn::kernels::conv2d_reference(padded, weights.data(), bias.data(), c, g, ref);
                    finish_plainly(ref, ep);
                    EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-5f);
                }
        }
    }
}

// A 1x1 convolution whose first input channels are each one value over the plane sums their
// products once per output channel: the outputs must be those of the whole product bit for bit,
// which needs every constant channel counted and none that varies. Depths past a packed block,
// all channels constant, none, a channel constant but for its last pixel, zeros of both signs;
// with a residual add and a ReLU in the store.
TEST(NnKernels, PointwiseOnConstantLeadingChannelsMatchesWholeProduct) {
    nntest::Random rng(19);
    // The channel after the constant ones: random, or one value but for its last pixel.
    enum Next { kRandom, kLastPixelDiffers };
    struct ConstantCase {
        int w, h, inch, outch, constant;
        Next next;
    };
    const ConstantCase cases[] = {
        {8, 8, 512, 256, 256, kRandom},          {7, 5, 13, 9, 1, kRandom},
        {13, 1, 300, 7, 260, kLastPixelDiffers}, {3, 3, 40, 17, 40, kRandom},
        {5, 7, 37, 30, 11, kLastPixelDiffers},   {1, 2, 6, 5, 0, kLastPixelDiffers},
    };
    for (const ConstantCase& cc : cases) {
        SCOPED_TRACE(testing::Message() << cc.w << "x" << cc.h << "x" << cc.inch << " -> "
                                        << cc.outch << ", " << cc.constant << " constant");
        Mat in = random_mat(cc.w, cc.h, cc.inch, rng);
        const size_t plane = static_cast<size_t>(cc.w) * cc.h;
        // Constant channels of zeros of either sign among the others.
        for (int q = 0; q < cc.constant; q++)
            in.channel(q).fill(q % 3 == 1 ? -0.f : q % 3 == 2 ? 0.f : rng.next());
        if (cc.constant < cc.inch && cc.next != kRandom) {
            float* p = in.channel(cc.constant);
            for (size_t i = 0; i + 1 < plane; i++) p[i] = p[plane - 1] + 1.f;
        }
        std::vector<float> weights = rng.values(static_cast<size_t>(cc.outch) * cc.inch);
        std::vector<float> bias = rng.values(cc.outch);
        const Mat addend = random_mat(cc.w, cc.h, cc.outch, rng);
        ncnn::kernels::Epilogue ep;
        ep.addend = addend;
        ep.relu = true;
        const ConvGeometry pointwise;
        Mat fast(cc.w, cc.h, cc.outch), whole(cc.w, cc.h, cc.outch), ref(cc.w, cc.h, cc.outch);
        ASSERT_EQ(ncnn::kernels::conv2d(in, weights.data(), bias.data(), 1, pointwise, fast, ep),
                  0);
        ncnn::kernels::sgemm(cc.outch, static_cast<int>(plane), cc.inch, weights.data(), cc.inch,
                             in, static_cast<int>(in.cstep), bias.data(), whole,
                             static_cast<int>(whole.cstep), ep);
        ncnn::kernels::conv2d_reference(in, weights.data(), bias.data(), 1, pointwise, ref);
        finish_plainly(ref, ep);
        for (int q = 0; q < cc.outch; q++)
            ASSERT_EQ(std::memcmp(fast.channel(q), whole.channel(q), plane * sizeof(float)), 0)
                << "output channel " << q;
        EXPECT_LT(max_abs_diff_mat(fast, ref), 1e-4f * (1 + cc.inch / 16));
    }
}

TEST(NnKernels, MaxPoolingMatchesDirectLoops) {
    nntest::Random rng(23);
    for (int size : kOddSizes)
        for (int k : {1, 2, 3, 5})
            for (int stride : {1, 2, 3})
                for (int pad : {0, 1, 2}) {
                    // Ceil-mode rounding can leave the last window hanging past the input.
                    const ncnn::kernels::PoolGeometry g{k, k, stride, stride, pad, pad};
                    const int w = size, h = size + 2;
                    const int outw = (w + 2 * pad - k + stride - 1) / stride + 1;
                    const int outh = (h + 2 * pad - k + stride - 1) / stride + 1;
                    if (outw <= 0 || outh <= 0) continue;
                    SCOPED_TRACE(testing::Message()
                                 << w << "x" << h << " k" << k << " s" << stride << " pad " << pad);
                    Mat in = random_mat(w, h, 3, rng);
                    Mat fast(outw, outh, 3), ref(outw, outh, 3);
                    ASSERT_EQ(ncnn::kernels::max_pool(in, g, fast), 0);
                    ncnn::kernels::max_pool_reference(in, g, ref);
                    EXPECT_EQ(max_abs_diff_mat(fast, ref), 0.f);
                }
}

}  // namespace
