// Small helpers of the runtime's tests: Mats from literal values, comparisons, and running one
// layer on given inputs through a real Net.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blob_builder.h"
#include "ncnn/net.h"

namespace nntest {

// A Mat of the given rank from dense (c, h, w) values.
inline ncnn::Mat make_mat(int dims, int w, int h, int c, const std::vector<float>& v) {
    ncnn::Mat m = dims == 1 ? ncnn::Mat(w) : dims == 2 ? ncnn::Mat(w, h) : ncnn::Mat(w, h, c);
    const size_t plane = static_cast<size_t>(w) * h;
    for (int q = 0; q < c; q++)
        for (size_t i = 0; i < plane; i++)
            static_cast<float*>(m.data)[q * m.cstep + i] = v[q * plane + i];
    return m;
}

// Dense (c, h, w) values of a Mat.
inline std::vector<float> values(const ncnn::Mat& m) {
    std::vector<float> v;
    const size_t plane = static_cast<size_t>(m.w) * m.h;
    for (int q = 0; q < m.c; q++)
        for (size_t i = 0; i < plane; i++)
            v.push_back(static_cast<const float*>(m.data)[q * m.cstep + i]);
    return v;
}

inline void expect_mat(const ncnn::Mat& m, int dims, int w, int h, int c,
                       const std::vector<float>& want, float tol = 1e-5f) {
    ASSERT_EQ(m.dims, dims);
    ASSERT_EQ(m.w, w);
    ASSERT_EQ(m.h, h);
    ASSERT_EQ(m.c, c);
    const std::vector<float> got = values(m);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

// One layer of type `type` fed by Input layers (blobs 0..n-1 = inputs), tops n..n+ntops-1.
// Returns load_param's, load_model's or the first failing extract's result, 0 when all pass.
inline int run_layer(int type, const std::vector<Param>& params, const ModelBuilder& weights,
                     const std::vector<ncnn::Mat>& inputs, int ntops,
                     std::vector<ncnn::Mat>& outs) {
    ParamBuilder pb;
    std::vector<int> bottoms, tops;
    for (size_t i = 0; i < inputs.size(); i++) {
        pb.layer(16, {}, {static_cast<int>(i)});
        bottoms.push_back(static_cast<int>(i));
    }
    for (int t = 0; t < ntops; t++) tops.push_back(static_cast<int>(inputs.size()) + t);
    pb.layer(type, bottoms, tops, params);
    const std::vector<unsigned char> param = pb.bytes();
    ncnn::Net net;
    if (net.load_param(param.data(), param.size()) < 0) return -1000;
    if (net.load_model(weights.bytes().data(), weights.bytes().size()) < 0) return -1001;
    ncnn::Extractor ex = net.create_extractor();
    for (size_t i = 0; i < inputs.size(); i++) ex.input(static_cast<int>(i), inputs[i]);
    outs.assign(ntops, ncnn::Mat());
    for (int t = 0; t < ntops; t++) {
        int ret = ex.extract(tops[t], outs[t]);
        if (ret != 0) return ret;
    }
    return 0;
}

inline int run_layer(int type, const std::vector<Param>& params, const ModelBuilder& weights,
                     const std::vector<ncnn::Mat>& inputs, ncnn::Mat& out) {
    std::vector<ncnn::Mat> outs;
    int ret = run_layer(type, params, weights, inputs, 1, outs);
    if (ret == 0) out = outs[0];
    return ret;
}

}  // namespace nntest
