// Fuzzes the weight loader against one fixed network that has every kind of weight array
// (tagged convolution, depthwise and fully connected weights, raw biases and slopes), then runs
// it when the weights load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ncnn/net.h"

namespace {

// Input 8x8x3 -> Convolution 4 3x3 bias -> PReLU 4 -> ConvolutionDepthWise 4 3x3 pad 1 bias
// -> Pooling max 2x2 s2 -> InnerProduct 2 bias.
const int32_t kParam[] = {
    7767517, 6, 6, 16, 0, 1,    0,   0,    8,  1, 8,  2, 3, -233, 6,  1,    1,  0,    1, 0,
    4,       1, 3, 5,  1, 6,    108, -233, 23, 1, 1,  1, 2, 0,    4,  -233, 42, 1,    1, 2,
    3,       0, 4, 1,  3, 4,    1,   5,    1,  6, 36, 7, 4, -233, 21, 1,    1,  3,    4, 0,
    0,       1, 2, 2,  2, -233, 15,  1,    1,  4, 5,  0, 2, 1,    1,  2,    72, -233,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<unsigned char> param = [] {
        std::vector<unsigned char> p(sizeof kParam);
        std::memcpy(p.data(), kParam, sizeof kParam);
        return p;
    }();
    ncnn::Net net;
    if (net.load_param(param.data(), param.size()) <= 0) __builtin_trap();
    if (net.load_model(data, size) < 0) return 0;
    ncnn::Mat in(8, 8, 3);
    in.fill(0.5f);
    ncnn::Extractor ex = net.create_extractor();
    ex.input(0, in);
    ncnn::Mat out;
    ex.extract(5, out);
    return 0;
}
