// Residual adds and activations absorbed into the layer before them, and 1x1 and depthwise
// layers run together in bands (light mode), must give what the layers give one by one, bit for
// bit, and every blob must still be extractable.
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

// A 1x1 convolution and the depthwise convolution reading it run together in bands of rows when
// the 1x1 output is larger than a few bands; the values must be those of the layers one by one,
// bit for bit, across band edges, at every stride, border and dilation, with the activations
// the two layers absorb.
struct BandCase {
    int kernel, stride, pad, dilation;
    int pointwise_act;  // 0 none, 1 ReLU layer, 2 PReLU layer with a slope per channel
    bool depthwise_relu;
};

// Input -> 1x1 (kIn -> kBandChannels) [-> activation] -> depthwise [-> ReLU]; returns the last
// blob and the 1x1 output that the depthwise layer reads.
constexpr int kBandIn = 5, kBandChannels = 24, kBandW = 75, kBandH = 97;

int load_band_net(ncnn::Net& net, const BandCase& bc, int& pointwise_blob) {
    nntest::ParamBuilder pb;
    nntest::ModelBuilder mb;
    nntest::Random rng(41);
    pb.layer(ncnn::kLayerInput, {}, {0});
    pb.layer(ncnn::kLayerConvolution, {0}, {1},
             {Param::I(0, kBandChannels), Param::I(1, 1), Param::I(5, 1),
              Param::I(6, kBandChannels * kBandIn)});
    mb.tagged(rng.values(kBandChannels * kBandIn));
    mb.raw(rng.values(kBandChannels));
    int blob = 1;
    if (bc.pointwise_act == 1) {
        pb.layer(ncnn::kLayerReLU, {blob}, {blob + 1});
        blob++;
    } else if (bc.pointwise_act == 2) {
        pb.layer(ncnn::kLayerPReLU, {blob}, {blob + 1}, {Param::I(0, kBandChannels)});
        mb.raw(rng.values(kBandChannels));
        blob++;
    }
    pointwise_blob = blob;
    const int taps = bc.kernel * bc.kernel;
    pb.layer(ncnn::kLayerConvolutionDepthWise, {blob}, {blob + 1},
             {Param::I(0, kBandChannels), Param::I(1, bc.kernel), Param::I(2, bc.dilation),
              Param::I(3, bc.stride), Param::I(4, bc.pad), Param::I(5, 1),
              Param::I(6, kBandChannels * taps), Param::I(7, kBandChannels)});
    mb.tagged(rng.values(kBandChannels * taps));
    mb.raw(rng.values(kBandChannels));
    blob++;
    if (bc.depthwise_relu) {
        pb.layer(ncnn::kLayerReLU, {blob}, {blob + 1});
        blob++;
    }
    const std::vector<unsigned char> p = pb.bytes();
    EXPECT_GT(net.load_param(p.data(), p.size()), 0);
    EXPECT_EQ(net.load_model(mb.bytes().data(), mb.bytes().size()),
              static_cast<int>(mb.bytes().size()));
    return blob;
}

TEST(NnFusion, BandsOfOneByOneAndDepthwiseGiveTheLayersValues) {
    const BandCase cases[] = {
        {3, 1, 1, 1, 1, true}, {3, 2, 1, 1, 1, true}, {3, 1, 2, 2, 2, false},
        {3, 2, 0, 1, 0, true}, {3, 3, 1, 1, 1, true}, {5, 2, 2, 1, 0, false},
    };
    nntest::Random rng(43);
    const ncnn::Mat in =
        nntest::make_mat(3, kBandW, kBandH, kBandIn, rng.values(kBandW * kBandH * kBandIn));
    for (const BandCase& bc : cases) {
        SCOPED_TRACE(testing::Message() << "k" << bc.kernel << " s" << bc.stride << " pad "
                                        << bc.pad << " d" << bc.dilation << " act "
                                        << bc.pointwise_act << (bc.depthwise_relu ? " relu" : ""));
        ncnn::Net net;
        int pointwise = -1;
        const int last = load_band_net(net, bc, pointwise);
        ncnn::Extractor all = net.create_extractor();
        all.set_light_mode(false);
        all.input(0, in);
        ncnn::Mat want, want_pointwise, got;
        ASSERT_EQ(all.extract(last, want), 0);
        ASSERT_EQ(all.extract(pointwise, want_pointwise), 0);

        ncnn::Extractor light = net.create_extractor();
        light.input(0, in);
        ASSERT_EQ(light.extract(last, got), 0);
        EXPECT_EQ(nntest::values(got), nntest::values(want));
        // The 1x1 output was never made whole; asked for, it is made again.
        ASSERT_EQ(light.extract(pointwise, got), 0);
        EXPECT_EQ(nntest::values(got), nntest::values(want_pointwise));
    }
}

}  // namespace
