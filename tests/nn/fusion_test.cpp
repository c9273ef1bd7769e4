// Residual adds and activations absorbed into the layer before them (light mode) must give what
// the layers give one by one, bit for bit, and every blob must still be extractable.
#include <gtest/gtest.h>

#include <vector>

#include "layer.h"
#include "nn_test_util.h"

namespace {

using nntest::Param;

constexpr int kChannels = 4, kW = 9, kH = 7;
constexpr int kLastBlob = 20;

std::vector<Param> conv_params(int kernel, int pad, int group = 1) {
    std::vector<Param> p = {Param::I(0, kChannels), Param::I(1, kernel), Param::I(4, pad),
                            Param::I(5, 1),
                            Param::I(6, kChannels * kChannels / group * kernel * kernel)};
    if (group > 1) p.push_back(Param::I(7, group));
    return p;
}

// Every pattern the loader looks for, and the near misses it must leave alone:
//   conv -> add (addend made earlier) -> ReLU          fused, all three
//   depthwise -> PReLU (a slope per channel)           fused
//   conv -> add whose addend is made later             not fused into that conv, but the
//                                                      addend's own conv takes the add
//   conv -> add of a per-channel vector (broadcast)    declined at run time
//   conv -> ReLU with a slope (leaky)                  not fused
void load_residual_net(ncnn::Net& net) {
    nntest::ParamBuilder pb;
    nntest::ModelBuilder mb;
    nntest::Random rng(31);
    auto weights = [&](int n) {
        mb.tagged(rng.values(n));
        mb.raw(rng.values(kChannels));
    };
    pb.layer(ncnn::kLayerInput, {}, {0});
    pb.layer(ncnn::kLayerSplit, {0}, {1, 2});
    pb.layer(ncnn::kLayerConvolution, {1}, {3}, conv_params(1, 0));
    weights(kChannels * kChannels);
    pb.layer(ncnn::kLayerBinaryOp, {2, 3}, {4});
    pb.layer(ncnn::kLayerReLU, {4}, {5});
    pb.layer(ncnn::kLayerConvolutionDepthWise, {5}, {6}, conv_params(3, 1, kChannels));
    weights(kChannels * 9);
    pb.layer(ncnn::kLayerPReLU, {6}, {7}, {Param::I(0, kChannels)});
    mb.raw(rng.values(kChannels));
    pb.layer(ncnn::kLayerSplit, {7}, {8, 9});
    pb.layer(ncnn::kLayerConvolution, {8}, {10}, conv_params(3, 1));
    weights(kChannels * kChannels * 9);
    pb.layer(ncnn::kLayerConvolution, {9}, {11}, conv_params(1, 0));
    weights(kChannels * kChannels);
    pb.layer(ncnn::kLayerBinaryOp, {10, 11}, {12});
    pb.layer(ncnn::kLayerReLU, {12}, {13});
    pb.layer(ncnn::kLayerSplit, {13}, {14, 15});
    pb.layer(ncnn::kLayerPooling, {14}, {16}, {Param::I(0, 1), Param::I(4, 1)});
    pb.layer(ncnn::kLayerConvolution, {15}, {17}, conv_params(1, 0));
    weights(kChannels * kChannels);
    pb.layer(ncnn::kLayerBinaryOp, {17, 16}, {18});
    pb.layer(ncnn::kLayerConvolution, {18}, {19}, conv_params(1, 0));
    weights(kChannels * kChannels);
    pb.layer(ncnn::kLayerReLU, {19}, {kLastBlob}, {Param::F(0, 0.25f)});
    const std::vector<unsigned char> p = pb.bytes();
    ASSERT_GT(net.load_param(p.data(), p.size()), 0);
    ASSERT_EQ(net.load_model(mb.bytes().data(), mb.bytes().size()),
              static_cast<int>(mb.bytes().size()));
}

TEST(NnFusion, LightModeGivesEveryBlobAsTheLayersOneByOne) {
    ncnn::Net net;
    load_residual_net(net);
    nntest::Random rng(5);
    const ncnn::Mat in = nntest::make_mat(3, kW, kH, kChannels, rng.values(kW * kH * kChannels));
    // Keeping every blob runs each layer on its own: the reference.
    ncnn::Extractor all = net.create_extractor();
    all.set_light_mode(false);
    all.input(0, in);
    std::vector<std::vector<float>> want(kLastBlob + 1);
    for (int b = 1; b <= kLastBlob; b++) {
        ncnn::Mat m;
        ASSERT_EQ(all.extract(b, m), 0) << "blob " << b;
        want[b] = nntest::values(m);
    }
    // Each blob alone from a fresh light-mode extractor, and each blob after the last one, when
    // the blobs before it have been absorbed or released.
    for (int b = 1; b <= kLastBlob; b++) {
        SCOPED_TRACE(testing::Message() << "blob " << b);
        ncnn::Extractor alone = net.create_extractor();
        alone.input(0, in);
        ncnn::Mat m;
        ASSERT_EQ(alone.extract(b, m), 0);
        EXPECT_EQ(nntest::values(m), want[b]);

        ncnn::Extractor after = net.create_extractor();
        after.input(0, in);
        ASSERT_EQ(after.extract(kLastBlob, m), 0);
        EXPECT_EQ(nntest::values(m), want[kLastBlob]);
        ASSERT_EQ(after.extract(b, m), 0);
        EXPECT_EQ(nntest::values(m), want[b]);
    }
}

}  // namespace
