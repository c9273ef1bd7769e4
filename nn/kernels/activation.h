// The activations a convolution or fully connected layer may fuse, applied over a plane.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace ncnn {
namespace kernels {

enum ActivationType {
    kActNone = 0,
    kActReLU = 1,
    kActLeakyReLU = 2,
    kActClip = 3,
    kActSigmoid = 4,
    kActMish = 5,
    kActHardSwish = 6,
};

// Sigmoid's input is clamped as ncnn clamps it, so exp never overflows.
constexpr float kSigmoidClamp = 88.3762626647949f;

inline float sigmoid(float x) {
    x = std::min(std::max(x, -kSigmoidClamp), kSigmoidClamp);
    return 1.f / (1.f + std::exp(-x));
}

struct Activation {
    int type = kActNone;
    float p0 = 0.f;
    float p1 = 0.f;

    // Reads type and its parameters; false for an unknown type or missing parameters.
    bool set(int t, const std::vector<float>& params) {
        type = t;
        if (t < kActNone || t > kActHardSwish) return false;
        const size_t need = (t == kActLeakyReLU)                    ? 1
                            : (t == kActClip || t == kActHardSwish) ? 2
                                                                    : 0;
        if (params.size() < need) return false;
        if (need > 0) p0 = params[0];
        if (need > 1) p1 = params[1];
        return true;
    }

    float operator()(float x) const {
        switch (type) {
            case kActReLU:
                return std::max(x, 0.f);
            case kActLeakyReLU:
                return x < 0.f ? x * p0 : x;
            case kActClip:
                return std::min(std::max(x, p0), p1);
            case kActSigmoid:
                return sigmoid(x);
            case kActMish:
                return x * std::tanh(std::log1p(std::exp(x)));
            case kActHardSwish:
                return x * std::min(std::max(x * p0 + p1, 0.f), 1.f);
            default:
                return x;
        }
    }

    void apply(float* p, size_t n) const {
        if (type == kActNone) return;
        if (type == kActReLU) {
            for (size_t i = 0; i < n; i++) p[i] = std::max(p[i], 0.f);
            return;
        }
        for (size_t i = 0; i < n; i++) p[i] = (*this)(p[i]);
    }
};

}  // namespace kernels
}  // namespace ncnn
