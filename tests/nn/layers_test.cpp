// Each layer on small hand-computed cases, through a real Net built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "layer.h"
#include "nn_test_util.h"

namespace {

using nntest::expect_mat;
using nntest::make_mat;
using nntest::ModelBuilder;
using nntest::Param;
using nntest::run_layer;

// Fills n consecutive floats counting up from start, so iota(6) gives 1..6 and iota(4, 11) gives
// 11..14; most cases feed these as matrix contents so each output element can be traced back by
// hand.
std::vector<float> iota(int n, float start = 1.f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// The kernel goes through tagged() and the bias through raw(); an empty bias writes nothing, which
// matches the cases that leave the bias flag unset.
ModelBuilder conv_weights(const std::vector<float>& w, const std::vector<float>& bias) {
    ModelBuilder mb;
    mb.tagged(w);
    if (!bias.empty()) mb.raw(bias);
    return mb;
}

TEST(NnConvolution, AsymmetricPadsBiasAndLeakyActivation) {
    // 3x2 input, 2x2 ones kernel, pad left 1 and bottom 1 only, bias -10, leaky slope 0.1.
    ncnn::Mat out;
    // The ids are ncnn Convolution parameters: 0 output count, 1 kernel size, 4, 15, 14 and 16 the
    // left, right, top and bottom pads, 5 the bias flag, 6 the weight count, 9 the activation type
    // (2 here, leaky) and 10 its arguments.
    ASSERT_EQ(run_layer(ncnn::kLayerConvolution,
                        {Param::I(0, 1), Param::I(1, 2), Param::I(4, 1), Param::I(15, 0),
                         Param::I(14, 0), Param::I(16, 1), Param::I(5, 1), Param::I(6, 4),
                         Param::I(9, 2), Param::Fs(10, {0.1f})},
                        conv_weights({1, 1, 1, 1}, {-10}), {make_mat(3, 3, 2, 1, iota(6))}, out),
              0);
    // The padded rows are {0,1,2,3}, {0,4,5,6} and {0,0,0,0}. The first output row sums 5, 12, 16,
    // minus 10 gives -5, 2, 6, and the slope turns -5 into -0.5. The second row sums 4, 9, 11 and
    // becomes -0.6, -0.1, 1.
    expect_mat(out, 3, 3, 2, 1, {-0.5f, 2, 6, -0.6f, -0.1f, 1});
}

TEST(NnConvolution, SamePaddingPutsTheOddPadWhereTheModeSays) {
    struct Row {
        int marker;
        std::vector<float> want;
    };
    // 4x4 ones, 2x2 ones kernel, stride 1: one pad column and row in all, right/bottom for
    // SAME_UPPER, left/top for SAME_LOWER.
    const Row rows[] = {
        {-233, {4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 4, 2, 2, 2, 2, 1}},
        {-234, {1, 2, 2, 2, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 4}},
    };
    for (const Row& r : rows) {
        // Labels any failure with the SAME marker under test, since both rows share the same
        // assertions.
        SCOPED_TRACE(r.marker);
        ncnn::Mat in(4, 4, 1);
        in.fill(1.f);
        ncnn::Mat out;
        // The marker goes in the left-pad slot (id 4), where a negative value selects a SAME mode
        // instead of a pad width. No bias is passed and the bias flag is left unset.
        ASSERT_EQ(run_layer(ncnn::kLayerConvolution,
                            {Param::I(0, 1), Param::I(1, 2), Param::I(4, r.marker), Param::I(6, 4)},
                            conv_weights({1, 1, 1, 1}, {}), {in}, out),
                  0);
        // Total pad is (4-1)*1 + 2 - 4 = 1, so the output stays 4x4. Windows that overhang the
        // single pad row or column see two ones instead of four, and the window at the corner
        // where both meet sees one.
        expect_mat(out, 3, 4, 4, 1, r.want);
    }
}

TEST(NnConvolution, StrideDilationAndFusedActivations) {
    // 5x5 ones, 3x3 ones kernel, SAME_UPPER stride 2: a 3x3 output with 4/6/9 window sums.
    ncnn::Mat ones(5, 5, 1);
    ones.fill(1.f);
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerConvolution,
                        {Param::I(0, 1), Param::I(1, 3), Param::I(3, 2), Param::I(4, -233),
                         Param::I(6, 9)},
                        conv_weights(std::vector<float>(9, 1.f), {}), {ones}, out),
              0);
    // The output size is ceil(5/2) = 3, and the total pad is (3-1)*2 + 3 - 5 = 2, one on each
    // side. Edge windows cover 2 real rows or columns and the middle one covers 3, so the sums are
    // 2*2, 2*3 and 3*3.
    expect_mat(out, 3, 3, 3, 1, {4, 6, 4, 6, 9, 6, 4, 6, 4});

    // A 2x1 kernel with dilation 2 along w on 1..5: x[i] + x[i+2], clipped to [5, 7].
    ASSERT_EQ(run_layer(ncnn::kLayerConvolution,
                        {Param::I(0, 1), Param::I(1, 2), Param::I(11, 1), Param::I(2, 2),
                         Param::I(12, 1), Param::I(6, 2), Param::I(9, 3), Param::Fs(10, {5, 7})},
                        conv_weights({1, 1}, {}), {make_mat(3, 5, 1, 1, iota(5))}, out),
              0);
    // Ids 11 and 12 give the kernel height and the height dilation, 2 the width dilation, and type
    // 3 clips to the bounds in id 10. The dilated width is 1 + (2-1)*2 = 3, so there are three
    // outputs: 1+3, 2+4, 3+5 = 4, 6, 8, clipped to 5, 6, 7.
    expect_mat(out, 3, 3, 1, 1, {5, 6, 7});

    // Sigmoid activation: sigmoid(0) = 0.5 for a zero kernel.
    ASSERT_EQ(run_layer(ncnn::kLayerConvolution,
                        {Param::I(0, 1), Param::I(1, 1), Param::I(6, 1), Param::I(9, 4)},
                        conv_weights({0}, {}), {make_mat(3, 2, 1, 1, {3, -3})}, out),
              0);
    // Activation type 4 is sigmoid. With one zero weight every pre-activation is 0 whatever the
    // input sign.
    expect_mat(out, 3, 2, 1, 1, {0.5f, 0.5f});
}

TEST(NnConvolution, OneByOneOnA1DBlobRunsAsFullyConnected) {
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerConvolution,
                        {Param::I(0, 2), Param::I(1, 1), Param::I(5, 1), Param::I(6, 6)},
                        conv_weights({1, 2, 3, -1, 0, 1}, {0.5f, 0}),
                        {make_mat(1, 3, 1, 1, {1, 1, 2})}, out),
              0);
    // Each output has a row of three weights, one per input value. Output 0 is 1*1 + 2*1 + 3*2 +
    // 0.5 = 9.5 and output 1 is -1 + 0 + 2 = 1.
    expect_mat(out, 1, 2, 1, 1, {9.5f, 1});
}

TEST(NnConvolution, WrongInputChannelsIsAnErrorNotACrash) {
    ncnn::Mat out;
    // Two weights for one output of a 1x1 kernel imply two input channels, but the input has
    // three. The second call has no pads, so the 5x5 window cannot fit in 3x3.
    EXPECT_LT(run_layer(ncnn::kLayerConvolution, {Param::I(0, 1), Param::I(1, 1), Param::I(6, 2)},
                        conv_weights({1, 1}, {}), {ncnn::Mat(3, 3, 3)}, out),
              0);
    // A kernel larger than the padded input.
    EXPECT_LT(run_layer(ncnn::kLayerConvolution, {Param::I(0, 1), Param::I(1, 5), Param::I(6, 25)},
                        conv_weights(std::vector<float>(25, 1.f), {}), {ncnn::Mat(3, 3, 1)}, out),
              0);
}

TEST(NnConvolutionDepthWise, EachChannelHasItsOwnKernel) {
    std::vector<float> in = iota(9);
    // Gives two channels, each holding the plane 1..9.
    in.insert(in.end(), in.begin(), in.end());
    ncnn::Mat out;
    ASSERT_EQ(
        run_layer(ncnn::kLayerConvolutionDepthWise,
                  {Param::I(0, 2), Param::I(1, 2), Param::I(5, 1), Param::I(6, 8), Param::I(7, 2),
                   Param::I(9, 1)},
                  conv_weights({1, 1, 1, 1, 1, 0, 0, -1}, {0, 1}), {make_mat(3, 3, 3, 2, in)}, out),
        0);
    // Group 2 (id 7) gives one kernel per channel, and id 9 = 1 adds ReLU. Channel 0 sums each 2x2
    // window: 1+2+4+5 = 12, then 16, 24, 28. Channel 1 computes x[y][x] - x[y+1][x+1] = -4
    // everywhere, plus bias 1 gives -3, which ReLU clamps to 0.
    expect_mat(out, 3, 2, 2, 2, {12, 16, 24, 28, 0, 0, 0, 0});
}

TEST(NnConvolutionDepthWise, GroupedConvolutionAndBadGroupCounts) {
    // 4 inputs in 2 groups to 2 outputs: output g sums its group's two channels.
    std::vector<float> in = {1, 2, 10, 20, 100, 200, 1000, 2000};
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerConvolutionDepthWise,
                        {Param::I(0, 2), Param::I(1, 1), Param::I(6, 4), Param::I(7, 2)},
                        conv_weights({1, 1, 1, -1}, {}), {make_mat(3, 2, 1, 4, in)}, out),
              0);
    // Group 0 has weights {1, 1}, so it gives 1+10 and 2+20. Group 1 has weights {1, -1}, so it
    // gives 100-1000 and 200-2000. The refused case has 3 outputs, which cannot split across 2
    // groups; -1000 is the refusal code, separate from the other negative errors.
    expect_mat(out, 3, 2, 1, 2, {11, 22, -900, -1800});
    // num_output not divisible by group: the model is refused.
    EXPECT_EQ(run_layer(ncnn::kLayerConvolutionDepthWise,
                        {Param::I(0, 3), Param::I(1, 1), Param::I(6, 6), Param::I(7, 2)},
                        conv_weights(std::vector<float>(6, 1.f), {}), {ncnn::Mat(2, 1, 4)}, out),
              -1000);
}

TEST(NnPooling, FullModeRoundsOutputSizesUp) {
    struct Row {
        int in, kernel, stride, pad_mode, out;
    };
    // Mode 0 (full) computes ceil((in - k) / s) + 1, so 11, k2, s2 gives ceil(9/2) + 1 = 6 and 9,
    // k3, s2 gives 3 + 1 = 4. Mode 1 (valid) floors instead: 9/2 = 4, plus 1 is 5. Mode 2 gives
    // ceil(11/2) = 6.
    const Row rows[] = {{12, 2, 2, 0, 6}, {11, 2, 2, 0, 6}, {22, 3, 2, 0, 11},
                        {9, 3, 2, 0, 4},  {11, 2, 2, 1, 5}, {11, 3, 2, 2, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.in << " k" << r.kernel << " s" << r.stride << " mode " << r.pad_mode);
        ncnn::Mat out;
        // Ids 1, 2 and 5 are kernel, stride and pad mode. The type is left at its default (max),
        // and pooling takes no weights.
        ASSERT_EQ(run_layer(ncnn::kLayerPooling,
                            {Param::I(1, r.kernel), Param::I(2, r.stride), Param::I(5, r.pad_mode)},
                            {}, {ncnn::Mat(r.in, r.in, 2)}, out),
                  0);
        EXPECT_EQ(out.w, r.out);
        EXPECT_EQ(out.h, r.out);
        // Pooling never changes the channel count.
        EXPECT_EQ(out.c, 2);
    }
}

TEST(NnPooling, MaxAndAverageValues) {
    ncnn::Mat out;
    // 3x3 of 1..9, max 2x2 stride 2: the rounded-up tail windows see only the last row/column.
    ASSERT_EQ(run_layer(ncnn::kLayerPooling, {Param::I(1, 2), Param::I(2, 2)}, {},
                        {make_mat(3, 3, 3, 1, iota(9))}, out),
              0);
    // The right-column windows read only {3, 6} and the bottom-row windows only {7, 8}, so their
    // maxima are 6 and 8.
    expect_mat(out, 3, 2, 2, 1, {5, 6, 8, 9});
    // 2x2 of 1..4, average 2x2 stride 1 pad 1: without the pads in the divisor, and with them.
    ASSERT_EQ(run_layer(ncnn::kLayerPooling,
                        {Param::I(0, 1), Param::I(1, 2), Param::I(2, 1), Param::I(3, 1)}, {},
                        {make_mat(3, 2, 2, 1, iota(4))}, out),
              0);
    // Id 0 = 1 selects average and id 3 pads 1 on every side, so the output is 3x3. The divisor
    // counts only real cells: the corner sees 1 alone, the top edge sees (1+2)/2 = 1.5 and the
    // centre sees 10/4 = 2.5.
    expect_mat(out, 3, 3, 3, 1, {1, 1.5f, 2, 2, 2.5f, 3, 3, 3.5f, 4});
    ASSERT_EQ(
        run_layer(ncnn::kLayerPooling,
                  {Param::I(0, 1), Param::I(1, 2), Param::I(2, 1), Param::I(3, 1), Param::I(6, 1)},
                  {}, {make_mat(3, 2, 2, 1, iota(4))}, out),
        0);
    // Id 6 puts the pads in the divisor, so every window divides by 4: 1/4, (1+2)/4, 2/4, and 10/4
    // in the centre.
    expect_mat(out, 3, 3, 3, 1, {0.25f, 0.75f, 0.5f, 1, 2.5f, 1.5f, 0.75f, 1.75f, 1});
    // Global pooling gives a 1-D blob of one value per channel.
    std::vector<float> two = iota(4);
    // The second channel is negative, so max and average give different results per channel.
    two.insert(two.end(), {-1, -2, -3, -4});
    ASSERT_EQ(
        run_layer(ncnn::kLayerPooling, {Param::I(4, 1)}, {}, {make_mat(3, 2, 2, 2, two)}, out), 0);
    // Id 4 turns on global pooling. The maxima are 4 and -1; the averages below are 10/4 = 2.5 and
    // -2.5.
    expect_mat(out, 1, 2, 1, 1, {4, -1});
    ASSERT_EQ(run_layer(ncnn::kLayerPooling, {Param::I(0, 1), Param::I(4, 1)}, {},
                        {make_mat(3, 2, 2, 2, two)}, out),
              0);
    expect_mat(out, 1, 2, 1, 1, {2.5f, -2.5f});
}

TEST(NnInnerProduct, RowsOfA2DBlobAndFlattenedBlobs) {
    ModelBuilder w = conv_weights({1, 0, -1, 0.5f, 0.5f, 0.5f}, {0, 1});
    // Two outputs with bias and 6 weights, so each output takes 3 inputs. The weight rows are {1,
    // 0, -1} and {0.5, 0.5, 0.5}, and the biases are 0 and 1.
    const std::vector<Param> p = {Param::I(0, 2), Param::I(1, 1), Param::I(2, 6)};
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerInnerProduct, p, w, {make_mat(2, 3, 2, 1, iota(6))}, out), 0);
    // Each row of width 3 is one sample. Row {1,2,3} gives 1-3 = -2 and 3+1 = 4. Row {4,5,6} gives
    // -2 and 7.5+1 = 8.5.
    expect_mat(out, 2, 2, 2, 1, {-2, 4, -2, 8.5f});
    // A 3-D blob of three channels (with channel gaps) flattens in (c, h, w) order.
    ASSERT_EQ(run_layer(ncnn::kLayerInnerProduct, p, w, {make_mat(3, 1, 1, 3, {1, 2, 3})}, out), 0);
    expect_mat(out, 1, 2, 1, 1, {-2, 4});
    // Four inputs do not match the three weights per output, so the layer returns a negative code.
    EXPECT_LT(run_layer(ncnn::kLayerInnerProduct, p, w, {make_mat(1, 4, 1, 1, iota(4))}, out), 0);
}

TEST(NnActivations, ReLUPReLUAndSigmoid) {
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerReLU, {}, {}, {make_mat(1, 3, 1, 1, {-2, 0, 3})}, out), 0);
    expect_mat(out, 1, 3, 1, 1, {0, 0, 3});
    // Id 0 sets the negative slope, so -2 becomes -1 and 3 is unchanged.
    ASSERT_EQ(
        run_layer(ncnn::kLayerReLU, {Param::F(0, 0.5f)}, {}, {make_mat(1, 2, 1, 1, {-2, 3})}, out),
        0);
    expect_mat(out, 1, 2, 1, 1, {-1, 3});

    struct Row {
        ncnn::Mat in;
        std::vector<float> slopes;
        std::vector<float> want;
    };
    // The slope count picks the mode by matching the channels, the rows or the elements of the
    // input; a single slope is shared by every element.
    const Row rows[] = {
        {make_mat(3, 2, 1, 2, {-1, 1, -1, 1}), {0.5f, 2}, {-0.5f, 1, -2, 1}},  // per channel
        {make_mat(2, 2, 2, 1, {-1, 1, -1, 1}), {0.5f, 2}, {-0.5f, 1, -2, 1}},  // per row
        {make_mat(1, 3, 1, 1, {-1, -1, -1}), {1, 2, 3}, {-1, -2, -3}},         // per element
        {make_mat(3, 2, 1, 2, {-1, 1, -4, 1}), {0.25f}, {-0.25f, 1, -1, 1}},   // shared
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "dims " << r.in.dims << " slopes " << r.slopes.size());
        ModelBuilder mb;
        // Slopes are written raw, with no tag, and their count also goes into id 0.
        mb.raw(r.slopes);
        ASSERT_EQ(run_layer(ncnn::kLayerPReLU, {Param::I(0, static_cast<int>(r.slopes.size()))}, mb,
                            {r.in}, out),
                  0);
        EXPECT_EQ(nntest::values(out), r.want);
    }

    ASSERT_EQ(run_layer(ncnn::kLayerSigmoid, {}, {}, {make_mat(1, 3, 1, 1, {0, -1000, 1000})}, out),
              0);
    // At plus and minus 1000 the result must come out exactly 1 and 0.
    expect_mat(out, 1, 3, 1, 1, {0.5f, 0, 1});
}

TEST(NnSoftmax, AlongTheChosenAxis) {
    const float e = std::exp(1.f);
    // lo and hi are the softmax of {0, 1}: 1/(1+e) and e/(1+e).
    const float lo = 1 / (1 + e), hi = e / (1 + e);
    ncnn::Mat out;
    // 2-D (w=2, h=2) rows {0, 1}, {1, 0}: axis 1 across each row, axis 0 down each column.
    ncnn::Mat m = make_mat(2, 2, 2, 1, {0, 1, 1, 0});
    // Id 0 is the axis and id 1 the flag. On a 2-D blob, axis 1 runs along w and axis -1 counts
    // from the end, so both are the same axis.
    ASSERT_EQ(run_layer(ncnn::kLayerSoftmax, {Param::I(0, 1), Param::I(1, 1)}, {}, {m}, out), 0);
    expect_mat(out, 2, 2, 2, 1, {lo, hi, hi, lo});
    ASSERT_EQ(run_layer(ncnn::kLayerSoftmax, {Param::I(0, -1), Param::I(1, 1)}, {}, {m}, out), 0);
    expect_mat(out, 2, 2, 2, 1, {lo, hi, hi, lo});
    ASSERT_EQ(run_layer(ncnn::kLayerSoftmax, {}, {}, {make_mat(2, 2, 2, 1, {0, 1, 1, 1})}, out), 0);
    // The default axis 0 runs down the columns. Column {0,1} gives lo, hi and column {1,1} gives
    // 0.5 twice, read back in row order as lo, 0.5, hi, 0.5.
    expect_mat(out, 2, 2, 2, 1, {lo, 0.5f, hi, 0.5f});
    // 3-D axis 0: across channels at each position.
    ASSERT_EQ(run_layer(ncnn::kLayerSoftmax, {}, {}, {make_mat(3, 1, 1, 2, {1, 0})}, out), 0);
    expect_mat(out, 3, 1, 1, 2, {hi, lo});
    // A non-zero axis without the fix flag is the old meaning, which ncnn refuses.
    EXPECT_EQ(run_layer(ncnn::kLayerSoftmax, {Param::I(0, 1)}, {}, {m}, out), -1000);
}

TEST(NnShapes, SplitFlattenReshape) {
    std::vector<ncnn::Mat> outs;
    ncnn::Mat in = make_mat(3, 3, 3, 2, iota(18));  // w*h = 9: channel gaps of 3 floats
    ASSERT_EQ(run_layer(ncnn::kLayerSplit, {}, {}, {in}, 3, outs), 0);
    // Each of the three tops points at the input's data, so split copies nothing.
    for (const ncnn::Mat& t : outs) EXPECT_EQ(t.data, in.data);

    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerFlatten, {}, {}, {in}, out), 0);
    // Flatten drops the channel gaps and yields 1..18 contiguously.
    expect_mat(out, 1, 18, 1, 1, iota(18));

    struct Row {
        std::vector<Param> params;
        int dims, w, h, c;
    };
    // Reshape takes w, h and c from ids 0, 1 and 2. A -1 is inferred from the 18 elements, and a 0
    // takes the input's size (here 3), so w=0, h=-1 gives 3x6 and w=2, h=0, c=-1 gives 2x3x3.
    const Row rows[] = {
        {{Param::I(0, -1)}, 1, 18, 1, 1},
        {{Param::I(0, 0), Param::I(1, -1)}, 2, 3, 6, 1},
        {{Param::I(0, 2), Param::I(1, 0), Param::I(2, -1)}, 3, 2, 3, 3},
        {{Param::I(0, 9), Param::I(1, 2), Param::I(2, 1)}, 3, 9, 2, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dims << "-D " << r.w << "x" << r.h << "x" << r.c);
        ASSERT_EQ(run_layer(ncnn::kLayerReshape, r.params, {}, {in}, out), 0);
        expect_mat(out, r.dims, r.w, r.h, r.c, iota(18));
    }
    // 18 is not a multiple of 5, so the inferred height has no whole value.
    EXPECT_LT(run_layer(ncnn::kLayerReshape, {Param::I(0, 5), Param::I(1, -1)}, {}, {in}, out), 0);
    // Two inferred sizes leave the shape undetermined, which is refused with -1000.
    EXPECT_EQ(run_layer(ncnn::kLayerReshape, {Param::I(0, -1), Param::I(1, -1)}, {}, {in}, out),
              -1000);
}

TEST(NnConcat, AlongEachAxis) {
    struct Row {
        int dims, axis;
        int w, h, c;  // of the output
        std::vector<float> want;
    };
    // Bottoms: A = 1..n, B = 11..; both 2x2x2 (3-D), 2x2 (2-D) or 2 (1-D).
    const Row rows[] = {
        {1, 0, 4, 1, 1, {1, 2, 11, 12}},
        {2, 0, 2, 4, 1, {1, 2, 3, 4, 11, 12, 13, 14}},
        {2, 1, 4, 2, 1, {1, 2, 11, 12, 3, 4, 13, 14}},
        {2, -1, 4, 2, 1, {1, 2, 11, 12, 3, 4, 13, 14}},
        {3, 0, 2, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}},
        {3, 1, 2, 4, 2, {1, 2, 3, 4, 11, 12, 13, 14, 5, 6, 7, 8, 15, 16, 17, 18}},
        {3, 2, 4, 2, 2, {1, 2, 11, 12, 3, 4, 13, 14, 5, 6, 15, 16, 7, 8, 17, 18}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dims << "-D axis " << r.axis);
        // Each bottom is 2 wide, with h = 2 from 2-D up and c = 2 only in 3-D, so n counts its
        // elements. In 3-D, axis 0 joins channels, 1 rows and 2 columns; in 2-D, 0 joins rows and
        // 1 columns.
        const int h = r.dims >= 2 ? 2 : 1, c = r.dims == 3 ? 2 : 1, n = 2 * h * c;
        ncnn::Mat out;
        ASSERT_EQ(
            run_layer(ncnn::kLayerConcat, {Param::I(0, r.axis)}, {},
                      {make_mat(r.dims, 2, h, c, iota(n)), make_mat(r.dims, 2, h, c, iota(n, 11))},
                      out),
            0);
        expect_mat(out, r.dims, r.w, r.h, r.c, r.want);
    }
    ncnn::Mat out;
    // The default axis joins channels, which needs equal w and h; the widths here are 2 and 3.
    EXPECT_LT(run_layer(ncnn::kLayerConcat, {}, {}, {ncnn::Mat(2, 2, 1), ncnn::Mat(3, 2, 1)}, out),
              0);
}

TEST(NnPermute, EveryOrderOfA3DBlob) {
    // in[k][y][x] = 100k + 10y + x with W = 4, H = 3, C = 2.
    const int W = 4, H = 3, C = 2;
    std::vector<float> v;
    for (int k = 0; k < C; k++)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) v.push_back(100.f * k + 10.f * y + x);
    ncnn::Mat in = make_mat(3, W, H, C, v);
    struct Row {
        int order, w, h, c;
        int oc, oh, ow;  // where in[1][2][3] = 123 lands
    };
    const Row rows[] = {
        {0, 4, 3, 2, 1, 2, 3}, {1, 3, 4, 2, 1, 3, 2}, {2, 4, 2, 3, 2, 1, 3},
        {3, 2, 4, 3, 2, 3, 1}, {4, 3, 2, 4, 3, 1, 2}, {5, 2, 3, 4, 3, 2, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "order " << r.order);
        ncnn::Mat out;
        ASSERT_EQ(run_layer(ncnn::kLayerPermute, {Param::I(0, r.order)}, {}, {in}, out), 0);
        // Passing the output's own values makes this a shape check only; the position check below
        // covers the values.
        expect_mat(out, 3, r.w, r.h, r.c, nntest::values(out));
        EXPECT_EQ(out.channel(r.oc).row(r.oh)[r.ow], 123.f);
    }
    // Order 3, the detection heads' NCHW -> NHWC: row (y, x) holds the channels of that cell.
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerPermute, {Param::I(0, 3)}, {}, {in}, out), 0);
    // Order 3 maps channel = y, row = x and column = k, so channel 2, row 1 holds in[0][2][1] = 21
    // and then in[1][2][1] = 121.
    EXPECT_EQ(out.channel(2).row(1)[0], 21.f);
    EXPECT_EQ(out.channel(2).row(1)[1], 121.f);
    // 2-D transpose.
    ASSERT_EQ(
        run_layer(ncnn::kLayerPermute, {Param::I(0, 1)}, {}, {make_mat(2, 3, 2, 1, iota(6))}, out),
        0);
    // Order 1 on 2-D swaps w and h: rows {1,2,3} and {4,5,6} become columns.
    expect_mat(out, 2, 2, 3, 1, {1, 4, 2, 5, 3, 6});
}

TEST(NnBinaryOp, BroadcastsAndScalars) {
    struct Row {
        const char* what;
        ncnn::Mat a, b;
        int op;
        int dims, w, h, c;
        std::vector<float> want;
    };
    // Op codes follow ncnn's BinaryOp: 0 add, 1 subtract, 2 multiply, 3 divide, 4 max. In the
    // per-column row, 2 channels do not match b's length 3, so b runs along w: {1,2,3}*{10,20,30}
    // = 10, 40, 90. The lower-rank-first row keeps operand order: 10-1 and 20-2.
    const Row rows[] = {
        {"same shape",
         make_mat(3, 2, 1, 2, {1, 2, 3, 4}),
         make_mat(3, 2, 1, 2, {10, 20, 30, 40}),
         0,
         3,
         2,
         1,
         2,
         {11, 22, 33, 44}},
        {"1-D per channel",
         make_mat(3, 2, 1, 3, iota(6)),
         make_mat(1, 3, 1, 1, {10, 20, 30}),
         0,
         3,
         2,
         1,
         3,
         {11, 12, 23, 24, 35, 36}},
        {"1-D per column",
         make_mat(3, 3, 1, 2, iota(6)),
         make_mat(1, 3, 1, 1, {10, 20, 30}),
         2,
         3,
         3,
         1,
         2,
         {10, 40, 90, 40, 100, 180}},
        {"1-D per row of 2-D",
         make_mat(2, 3, 2, 1, iota(6)),
         make_mat(1, 2, 1, 1, {1, 2}),
         1,
         2,
         3,
         2,
         1,
         {0, 1, 2, 2, 3, 4}},
        {"2-D over channels",
         make_mat(3, 2, 1, 2, iota(4)),
         make_mat(2, 2, 1, 1, {5, 6}),
         0,
         3,
         2,
         1,
         2,
         {6, 8, 8, 10}},
        {"single channel",
         make_mat(3, 2, 1, 2, iota(4)),
         make_mat(3, 2, 1, 1, {1, 0}),
         4,
         3,
         2,
         1,
         2,
         {1, 2, 3, 4}},
        {"lower-rank first",
         make_mat(1, 2, 1, 1, {10, 20}),
         make_mat(3, 1, 1, 2, {1, 2}),
         1,
         3,
         1,
         1,
         2,
         {9, 18}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ncnn::Mat out;
        ASSERT_EQ(run_layer(ncnn::kLayerBinaryOp, {Param::I(0, r.op)}, {}, {r.a, r.b}, out), 0);
        expect_mat(out, r.dims, r.w, r.h, r.c, r.want);
    }
    ncnn::Mat out;
    // Widths 3 and 4 match no broadcast rule, so the call fails.
    EXPECT_LT(
        run_layer(ncnn::kLayerBinaryOp, {}, {}, {ncnn::Mat(3, 2, 1), ncnn::Mat(4, 2, 1)}, out), 0);
    ASSERT_EQ(run_layer(ncnn::kLayerBinaryOp, {Param::I(0, 3), Param::I(1, 1), Param::F(2, 4.f)},
                        {}, {make_mat(1, 2, 1, 1, {2, 8})}, out),
              0);
    // Id 1 turns on the scalar operand from id 2, so op 3 divides: 2/4 and 8/4.
    expect_mat(out, 1, 2, 1, 1, {0.5f, 2});
}

TEST(NnInterp, BilinearBySizeScaleAndAlignedCorners) {
    struct Row {
        const char* what;
        std::vector<Param> params;
        std::vector<float> want;
    };
    // Ids: 0 type (2 bilinear), 2 width scale, 3 and 4 output height and width, 6 align corners.
    // Half-pixel maps dx to (dx+0.5)/2 - 0.5 = -0.25, 0.25, 0.75, 1.25, clamped to 0..1. Aligned
    // corners maps dx to dx*(2-1)/(4-1) = dx/3.
    const Row rows[] = {
        {"half-pixel by size",
         {Param::I(0, 2), Param::I(3, 1), Param::I(4, 4)},
         {0, 0.25f, 0.75f, 1}},
        {"half-pixel by scale", {Param::I(0, 2), Param::F(2, 2.f)}, {0, 0.25f, 0.75f, 1}},
        {"aligned corners",
         {Param::I(0, 2), Param::I(3, 1), Param::I(4, 4), Param::I(6, 1)},
         {0, 1.f / 3, 2.f / 3, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ncnn::Mat out;
        ASSERT_EQ(run_layer(ncnn::kLayerInterp, r.params, {}, {make_mat(3, 2, 1, 1, {0, 1})}, out),
                  0);
        expect_mat(out, 3, 4, 1, 1, r.want);
    }
    // A 1-D blob (after global pooling) spreads each value over a plane.
    ncnn::Mat out;
    ASSERT_EQ(run_layer(ncnn::kLayerInterp,
                        {Param::I(0, 2), Param::I(3, 2), Param::I(4, 3), Param::I(6, 1)}, {},
                        {make_mat(1, 2, 1, 1, {7, -1})}, out),
              0);
    // The output is 3x2 with 2 channels, and each input value fills its whole channel.
    expect_mat(out, 3, 3, 2, 2, {7, 7, 7, 7, 7, 7, -1, -1, -1, -1, -1, -1});
    // Nearest and bicubic are not ours to run.
    EXPECT_EQ(run_layer(ncnn::kLayerInterp, {Param::I(0, 1)}, {}, {ncnn::Mat(2, 2, 1)}, out),
              -1000);
}

}  // namespace
