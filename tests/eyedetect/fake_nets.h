// Test helper: tiny networks with the cascade's blob numbers whose outputs are constants, written
// in ncnn's binary parameter and weight formats. The score is sigmoid(score_bias) everywhere and
// the regression is reg_bias, whatever the input, since every weight is zero.
#pragma once

#include <ncnn/net.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct FakeNet {
    std::vector<int32_t> param;
    std::vector<int32_t> model;

    bool LoadInto(ncnn::Net& net) const {
        return net.load_param(reinterpret_cast<const unsigned char*>(param.data()),
                              param.size() * 4) > 0 &&
               net.load_model(reinterpret_cast<const unsigned char*>(model.data()),
                              model.size() * 4) > 0;
    }
};

namespace fake_nets_detail {

enum { kInput = 16, kSplit = 33, kConvolution = 6, kInnerProduct = 15, kSigmoid = 30 };

inline int32_t bits(float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

inline void layer(std::vector<int32_t>& p, int type, std::vector<int32_t> bottoms,
                  std::vector<int32_t> tops, std::vector<int32_t> params) {
    p.push_back(type);
    p.push_back(static_cast<int32_t>(bottoms.size()));
    p.push_back(static_cast<int32_t>(tops.size()));
    p.insert(p.end(), bottoms.begin(), bottoms.end());
    p.insert(p.end(), tops.begin(), tops.end());
    p.insert(p.end(), params.begin(), params.end());
    p.push_back(-233);
}

// A layer's weights: the tagged all-zero weight array, then the bias.
inline void weights(std::vector<int32_t>& m, int count, const std::vector<float>& bias) {
    m.push_back(0);
    m.insert(m.end(), static_cast<size_t>(count), 0);
    for (float b : bias) m.push_back(bits(b));
}

}  // namespace fake_nets_detail

// A second or third stage network: input side x side x 3, score in blob score_blob and the four
// regression values in blob score_blob + 1.
inline FakeNet MakeStageNet(int side, int score_blob, float score_bias,
                            const std::vector<float>& reg_bias) {
    using namespace fake_nets_detail;
    FakeNet n;
    const int split_tops = score_blob - 2;  // pads the numbering up to the outputs
    n.param = {7767517, 5, score_blob + 2};
    layer(n.param, kInput, {}, {0}, {0, side, 1, side, 2, 3});
    std::vector<int32_t> tops;
    for (int t = 1; t <= split_tops; ++t) tops.push_back(t);
    layer(n.param, kSplit, {0}, tops, {});
    const int inputs = side * side * 3;
    layer(n.param, kInnerProduct, {1}, {score_blob - 1}, {0, 1, 1, 1, 2, inputs});
    layer(n.param, kSigmoid, {score_blob - 1}, {score_blob}, {});
    layer(n.param, kInnerProduct, {2}, {score_blob + 1}, {0, 4, 1, 1, 2, inputs * 4});
    weights(n.model, inputs, {score_bias});
    weights(n.model, inputs * 4, reg_bias);
    return n;
}

// A first stage network: 20 x 20 windows at stride 4, score map in blob 12, regression in blob 13.
inline FakeNet MakeProposalNet(float score_bias, const std::vector<float>& reg_bias) {
    using namespace fake_nets_detail;
    FakeNet n;
    n.param = {7767517, 5, 14};
    layer(n.param, kInput, {}, {0}, {});
    std::vector<int32_t> tops;
    for (int t = 1; t <= 10; ++t) tops.push_back(t);
    layer(n.param, kSplit, {0}, tops, {});
    const int kernel = 20 * 20 * 3;
    layer(n.param, kConvolution, {1}, {11}, {0, 1, 1, 20, 3, 4, 5, 1, 6, kernel});
    layer(n.param, kSigmoid, {11}, {12}, {});
    layer(n.param, kConvolution, {2}, {13}, {0, 4, 1, 20, 3, 4, 5, 1, 6, kernel * 4});
    weights(n.model, kernel, {score_bias});
    weights(n.model, kernel * 4, reg_bias);
    return n;
}
