// Extractor behaviour: light mode and in-place layers, errors, and many threads on one Net.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "layer.h"
#include "nn_test_util.h"

namespace {

using nntest::make_mat;
using nntest::Param;

// Input -> Split -> (ReLU on one top, Sigmoid on the other): blobs 0 in, 1/2 split tops,
// 3 relu, 4 sigmoid.
ncnn::Net& split_net() {
    // The function-local statics build and load the net once, on the first call, under C++'s
    // one-time static initialisation. No layer has weights, so the model load is given nothing.
    static ncnn::Net net;
    static const bool loaded = [] {
        nntest::ParamBuilder pb;
        pb.layer(ncnn::kLayerInput, {}, {0});
        pb.layer(ncnn::kLayerSplit, {0}, {1, 2});
        pb.layer(ncnn::kLayerReLU, {1}, {3});
        pb.layer(ncnn::kLayerSigmoid, {2}, {4});
        const std::vector<unsigned char> p = pb.bytes();
        return net.load_param(p.data(), p.size()) > 0 && net.load_model(nullptr, 0) == 0;
    }();
    EXPECT_TRUE(loaded);
    return net;
}

// The input is -1 and 2, so ReLU gives 0 and 2 and sigmoid(-1) is about 0.2689. The input staying
// -1 and 2 shows that the in-place ReLU wrote to its own copy.
TEST(NnExtractor, InPlaceLayersNeverTouchTheCallersInputOrASharedTop) {
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light mode" : "keeping blobs");
        ncnn::Mat in = make_mat(3, 2, 1, 1, {-1, 2});
        ncnn::Extractor ex = split_net().create_extractor();
        ex.set_light_mode(light);
        ASSERT_EQ(ex.input(0, in), 0);
        ncnn::Mat relu, sig, top;
        ASSERT_EQ(ex.extract(3, relu), 0);
        ASSERT_EQ(ex.extract(4, sig), 0);
        EXPECT_EQ(nntest::values(relu), (std::vector<float>{0, 2}));
        EXPECT_NEAR(sig.channel(0)[0], 0.26894142f, 1e-6f);
        EXPECT_EQ(nntest::values(in), (std::vector<float>{-1, 2}));
        // A split top consumed in light mode is made again when asked for.
        ASSERT_EQ(ex.extract(2, top), 0);
        EXPECT_EQ(nntest::values(top), (std::vector<float>{-1, 2}));
        // An extracted blob keeps its values while the extractor goes on.
        EXPECT_EQ(nntest::values(relu), (std::vector<float>{0, 2}));
    }
}

TEST(NnExtractor, ErrorsComeBackAsResults) {
    ncnn::Extractor ex = split_net().create_extractor();
    ncnn::Mat out;
    // Five blobs are numbered 0 to 4, so 5, -1 and 7 are out of range. An empty Mat is refused as
    // input.
    EXPECT_EQ(ex.extract(3, out), -1);  // no input given
    EXPECT_EQ(ex.extract(5, out), -1);
    EXPECT_EQ(ex.extract(-1, out), -1);
    EXPECT_EQ(ex.input(7, ncnn::Mat(2, 2, 1)), -1);
    EXPECT_EQ(ex.input(0, ncnn::Mat()), -1);

    ncnn::Net empty;
    ncnn::Extractor none = empty.create_extractor();
    EXPECT_EQ(none.input(0, ncnn::Mat(1)), -1);
    EXPECT_EQ(none.extract(0, out), -1);
}

// A small cascade-like network with seeded weights: convolution + PReLU, max pooling,
// depthwise with padding + ReLU, pointwise, flatten, fully connected, split, sigmoid and a
// second fully connected head. Input 3x16x16; outputs blob 10 (score) and 11 (regression).
void load_cascade_net(ncnn::Net& net) {
    nntest::ParamBuilder pb;
    pb.layer(ncnn::kLayerInput, {}, {0});
    pb.layer(ncnn::kLayerConvolution, {0}, {1},
             {Param::I(0, 8), Param::I(1, 3), Param::I(5, 1), Param::I(6, 8 * 3 * 9)});
    pb.layer(ncnn::kLayerPReLU, {1}, {2}, {Param::I(0, 8)});
    pb.layer(ncnn::kLayerPooling, {2}, {3}, {Param::I(1, 3), Param::I(2, 2)});
    pb.layer(ncnn::kLayerConvolutionDepthWise, {3}, {4},
             {Param::I(0, 8), Param::I(1, 3), Param::I(4, 1), Param::I(5, 1), Param::I(6, 72),
              Param::I(7, 8), Param::I(9, 1)});
    pb.layer(ncnn::kLayerConvolution, {4}, {5},
             {Param::I(0, 12), Param::I(1, 1), Param::I(5, 1), Param::I(6, 96)});
    pb.layer(ncnn::kLayerFlatten, {5}, {6});
    pb.layer(ncnn::kLayerInnerProduct, {6}, {7},
             {Param::I(0, 16), Param::I(1, 1), Param::I(2, 16 * 12 * 49), Param::I(9, 1)});
    pb.layer(ncnn::kLayerSplit, {7}, {8, 9});
    pb.layer(ncnn::kLayerInnerProduct, {8}, {12},
             {Param::I(0, 1), Param::I(1, 1), Param::I(2, 16)});
    pb.layer(ncnn::kLayerSigmoid, {12}, {10});
    pb.layer(ncnn::kLayerInnerProduct, {9}, {11},
             {Param::I(0, 4), Param::I(1, 1), Param::I(2, 64)});
    nntest::Random rng(2024);
    nntest::ModelBuilder mb;
    mb.tagged(rng.values(216));
    mb.raw(rng.values(8));
    mb.raw(rng.values(8));
    mb.tagged(rng.values(72));
    mb.raw(rng.values(8));
    mb.tagged(rng.values(96));
    mb.raw(rng.values(12));
    mb.tagged(rng.values(16 * 12 * 49));
    mb.raw(rng.values(16));
    mb.tagged(rng.values(16));
    mb.raw(rng.values(1));
    mb.tagged(rng.values(64));
    mb.raw(rng.values(4));
    const std::vector<unsigned char> p = pb.bytes();
    ASSERT_GT(net.load_param(p.data(), p.size()), 0);
    // The load returns the bytes it used, so equality shows that every array was read exactly.
    ASSERT_EQ(net.load_model(mb.bytes().data(), mb.bytes().size()),
              static_cast<int>(mb.bytes().size()));
}

// Returns 1 score and 4 regression values, or an empty vector if either extraction fails.
std::vector<float> infer(const ncnn::Net& net, const ncnn::Mat& in) {
    ncnn::Extractor ex = net.create_extractor();
    ex.set_light_mode(true);
    ex.set_num_threads(4);
    ex.input(0, in);
    ncnn::Mat score, reg;
    if (ex.extract(10, score) != 0 || ex.extract(11, reg) != 0) return {};
    std::vector<float> v = nntest::values(score);
    for (float f : nntest::values(reg)) v.push_back(f);
    return v;
}

// Single-threaded results come first as the reference. Each thread walks the inputs rotated by t,
// so threads are on different inputs at the same time. Result k of thread t maps back to want[(k %
// 6 + t) % 6]; for example, t = 2 and k = 7 gives input 3. Floats are compared exactly.
TEST(NnExtractor, EightThreadsOnOneNetMatchOneThread) {
    ncnn::Net net;
    load_cascade_net(net);
    constexpr int kInputs = 6, kThreads = 8, kRounds = 10;
    std::vector<ncnn::Mat> inputs;
    std::vector<std::vector<float>> want;
    nntest::Random rng(99);
    for (int i = 0; i < kInputs; i++) {
        inputs.push_back(make_mat(3, 16, 16, 3, rng.values(16 * 16 * 3)));
        want.push_back(infer(net, inputs.back()));
        ASSERT_EQ(want.back().size(), 5u);
    }
    std::vector<std::vector<std::vector<float>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // Each thread appends only to got[t], and all threads are joined before got is read.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; r++)
                for (int i = 0; i < kInputs; i++)
                    got[t].push_back(infer(net, inputs[(i + t) % kInputs]));
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; t++) {
        SCOPED_TRACE(t);
        ASSERT_EQ(got[t].size(), static_cast<size_t>(kRounds * kInputs));
        for (size_t k = 0; k < got[t].size(); k++)
            EXPECT_EQ(got[t][k], want[(k % kInputs + t) % kInputs]) << "run " << k;
    }
}

}  // namespace
