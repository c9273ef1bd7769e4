// The parameter and weight loaders: a known-good blob, every truncation, malformed fields, and
// the weight storage formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modelbin.h"
#include "nn_test_util.h"

namespace {

// Input 12x12x3 -> Convolution 10 3x3 bias -> ReLU 0.1, in words.
std::vector<int32_t> example_words() {
    // Thirty-six words, 144 bytes. The malformed-parameter rows overwrite single words by index,
    // so editing this list moves what those rows hit.
    return {7767517, 3, 3,  16, 0, 1, 0, 0, 12,  1,    12, 2, 3, -233, 6, 1, 1,          0,
            1,       0, 10, 1,  3, 5, 1, 6, 270, -233, 26, 1, 1, 1,    2, 0, 0x3DCCCCCD, -233};
}

// Copies the words in native byte order, four bytes each.
std::vector<unsigned char> to_bytes(const std::vector<int32_t>& words) {
    std::vector<unsigned char> b(words.size() * 4);
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

std::vector<unsigned char> example_weights() {
    nntest::ModelBuilder mb;
    std::vector<float> w(270), bias(10);
    // The 270 weights are 10 outputs times 3x3 times 3 channels. The weights and biases are
    // multiples of 0.125 and 0.5, so every value is exact in float.
    for (int i = 0; i < 270; i++) w[i] = (i % 7 - 3) * 0.125f;
    for (int i = 0; i < 10; i++) bias[i] = i * 0.5f - 2;
    mb.tagged(w);
    mb.raw(bias);
    return mb.bytes();
}

TEST(NnLoader, LoadsTheWorkedExampleAndReportsBytesRead) {
    const std::vector<unsigned char> param = to_bytes(example_words());
    ASSERT_EQ(param.size(), 144u);
    const std::vector<unsigned char> weights = example_weights();
    ncnn::Net net;
    EXPECT_EQ(net.load_param(param.data(), param.size()), 144);
    EXPECT_EQ(net.layer_count(), 3);
    EXPECT_EQ(net.blob_count(), 3);
    // The 270 kernel floats and the 10 biases take 1120 bytes, and the load reports 4 bytes more.
    EXPECT_EQ(net.load_model(weights.data(), weights.size()), 4 + 270 * 4 + 10 * 4);
    ncnn::Mat in(12, 12, 3), out;
    in.fill(1.f);
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(ex.input(0, in), 0);
    // Blob 2 is the top of the last layer.
    ASSERT_EQ(ex.extract(2, out), 0);
    EXPECT_EQ(out.w, 10);
    EXPECT_EQ(out.h, 10);
    EXPECT_EQ(out.c, 10);

    // The pointer-only forms read the same.
    ncnn::Net again;
    // The forms without a size return the same counts, 144 and the whole weight size.
    EXPECT_EQ(again.load_param(param.data()), 144);
    EXPECT_EQ(again.load_model(weights.data()), static_cast<int>(weights.size()));
}

TEST(NnLoader, EveryTruncationFailsAndClearsTheNet) {
    const std::vector<unsigned char> param = to_bytes(example_words());
    // Every strict prefix from 0 to 143 bytes must fail.
    for (size_t n = 0; n < param.size(); n++) {
        SCOPED_TRACE(n);
        // An exact-size copy, so that a read past the end is a sanitizer error.
        std::vector<unsigned char> cut(param.begin(), param.begin() + n);
        ncnn::Net net;
        EXPECT_EQ(net.load_param(cut.data(), cut.size()), -1);
        EXPECT_EQ(net.layer_count(), 0);
    }
    const std::vector<unsigned char> weights = example_weights();
    // Stepping by 3 cuts both on and between word boundaries.
    for (size_t n = 0; n < weights.size(); n += 3) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> cut(weights.begin(), weights.begin() + n);
        ncnn::Net net;
        ASSERT_EQ(net.load_param(param.data(), param.size()), 144);
        EXPECT_EQ(net.load_model(cut.data(), cut.size()), -1);
        // A failed weight load also drops the layers already read from the parameters.
        EXPECT_EQ(net.layer_count(), 0);
        ncnn::Extractor ex = net.create_extractor();
        ncnn::Mat out;
        // The emptied net fails extraction with -1.
        EXPECT_EQ(ex.extract(2, out), -1);
    }
}

TEST(NnLoader, MalformedParametersAreRefused) {
    struct Row {
        const char* what;
        int word;
        int32_t value;
    };
    const Row rows[] = {
        {"bad magic", 0, 7767518},
        {"no layers", 1, 0},
        {"negative layer count", 1, -5},
        {"no blobs", 2, 0},
        {"huge blob count", 2, 1 << 30},
        {"unknown layer type", 14, 999},
        {"custom layer type", 14, 256},
        {"bottom index out of range", 17, 7},
        {"negative bottom index", 17, -1},
        {"bottom made by a later layer", 17, 2},
        {"top index out of range", 32, 3},
        {"top made twice", 32, 1},
        {"too many bottoms", 15, 4},
        {"layer without its bottom", 29, 0},
        {"parameter id out of range", 21, 40},
        {"array id out of range", 21, -23340},
        {"zero outputs", 20, 0},
        {"zero kernel", 22, 0},
        {"weight size not a multiple of the kernel", 26, 271},
        {"negative weight size", 26, -270},
        {"missing terminator", 35, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<int32_t> words = example_words();
        // Each row corrupts exactly one word of an otherwise valid blob.
        words[r.word] = r.value;
        const std::vector<unsigned char> bytes = to_bytes(words);
        ncnn::Net net;
        EXPECT_EQ(net.load_param(bytes.data(), bytes.size()), -1);
        EXPECT_EQ(net.layer_count(), 0);
    }
    // The pointer-only form reports failure as 0 bytes read.
    std::vector<int32_t> words = example_words();
    words[0] = 1;
    ncnn::Net net;
    // Both the corrupted blob and a null pointer report failure as 0.
    EXPECT_EQ(net.load_param(to_bytes(words).data()), 0);
    EXPECT_EQ(net.load_param(nullptr), 0);
}

TEST(NnLoader, WeightsNeedParametersAndLoadOnce) {
    const std::vector<unsigned char> param = to_bytes(example_words());
    const std::vector<unsigned char> weights = example_weights();
    ncnn::Net net;
    // Without parameters, the sized form fails with -1 and the pointer-only form returns 0.
    EXPECT_EQ(net.load_model(weights.data(), weights.size()), -1);
    EXPECT_EQ(net.load_model(weights.data()), 0);
    ASSERT_EQ(net.load_param(param.data(), param.size()), 144);
    ASSERT_GT(net.load_model(weights.data(), weights.size()), 0);
    // A second weight load on a loaded net is refused.
    EXPECT_EQ(net.load_model(weights.data(), weights.size()), -1);
    // Parameters without weights: the convolution cannot run.
    ncnn::Net bare;
    ASSERT_EQ(bare.load_param(param.data(), param.size()), 144);
    ncnn::Extractor ex = bare.create_extractor();
    ncnn::Mat in(12, 12, 3), out;
    in.fill(0.f);
    ex.input(0, in);
    // The result is only required to be negative.
    EXPECT_LT(ex.extract(2, out), 0);
}

// Input 2x1x1 -> Convolution 2 1x1 (no bias); weights stored in several formats.
std::vector<unsigned char> tiny_param() {
    nntest::ParamBuilder pb;
    // The arguments are type, bottoms, tops, and parameters. The convolution has 2 outputs, a 1x1
    // kernel and 2 weights, which means one input channel.
    pb.layer(16, {}, {0});
    pb.layer(6, {0}, {1}, {nntest::Param::I(0, 2), nntest::Param::I(1, 1), nntest::Param::I(6, 2)});
    return pb.bytes();
}

TEST(NnLoader, WeightStorageFormats) {
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
        bool loads;
    };
    // Packs 32-bit words into bytes in native order.
    auto words = [](std::vector<uint32_t> w) {
        std::vector<unsigned char> b(w.size() * 4);
        std::memcpy(b.data(), w.data(), b.size());
        return b;
    };
    // 1.5 and -0.25 as halves: 0x3E00 and 0xB400, padded to 4 bytes.
    std::vector<unsigned char> fp16 = words({0x01306B47, 0xB4003E00});
    // The codebook: 256 floats (entry i = i / 4), then the indices 6 and 255 padded.
    std::vector<uint32_t> book = {0x00010203};
    for (int i = 0; i < 256; i++) {
        // i/4 is exact in float for every i from 0 to 255, so lookups compare with EXPECT_EQ.
        float f = i / 4.f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        book.push_back(u);
    }
    book.push_back(0x0000FF06);
    const float fp32[] = {1.5f, -0.25f};
    uint32_t f0, f1;
    std::memcpy(&f0, &fp32[0], 4);
    std::memcpy(&f1, &fp32[1], 4);
    const Row rows[] = {
        {"fp32", words({0, f0, f1}), true},
        {"fp32 with scaling flag", words({0x0002C056, f0, f1}), true},
        {"fp16", fp16, true},
        {"codebook", words(book), true},
        {"int8", words({0x000D4B38, 0x00000201}), false},
        {"fp16 truncated", words({0x01306B47}), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<unsigned char> param = tiny_param();
        ncnn::Net net;
        ASSERT_GT(net.load_param(param.data(), param.size()), 0);
        const int n = net.load_model(r.bytes.data(), r.bytes.size());
        if (!r.loads) {
            EXPECT_EQ(n, -1);
            continue;
        }
        // A successful load must consume every byte given.
        EXPECT_EQ(n, static_cast<int>(r.bytes.size()));
        ncnn::Extractor ex = net.create_extractor();
        ncnn::Mat in(2, 1, 1), out;
        in.fill(2.f);
        ex.input(0, in);
        ASSERT_EQ(ex.extract(1, out), 0);
        // Only the codebook row starts with 'c'. Its indices 6 and 255 select 6/4 = 1.5 and 255/4
        // = 63.75; times the input 2, they give 3 and 127.5. The other formats store 1.5 and
        // -0.25, giving 3 and -0.5.
        const float want0 = r.what[0] == 'c' ? 1.5f * 2 : 3.f;
        const float want1 = r.what[0] == 'c' ? 63.75f * 2 : -0.5f;
        EXPECT_EQ(out.channel(0)[0], want0);
        // Both input elements are 2, so either element of channel 1 holds the same product.
        EXPECT_EQ(out.channel(1)[1], want1);
    }
}

TEST(NnLoader, HalfFloatConversionIsExact) {
    struct Row {
        uint16_t half;
        float value;
    };
    // IEEE half cases: 0x7BFF is the largest finite value, 0x0001 the smallest subnormal (2^-24),
    // 0x03FF the largest subnormal and 0x0400 the smallest normal (2^-14). All are compared
    // exactly.
    const Row rows[] = {{0x0000, 0.f},          {0x3C00, 1.f},           {0xC000, -2.f},
                        {0x7BFF, 65504.f},      {0x0001, 5.9604645e-8f}, {0x03FF, 6.0975552e-5f},
                        {0x0400, 6.1035156e-5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.half);
        EXPECT_EQ(ncnn::half_to_float(r.half), r.value);
    }
    // 0xFC00 is negative infinity and 0x7E00 a NaN, so both are checked by class rather than by
    // value.
    EXPECT_TRUE(std::isinf(ncnn::half_to_float(0xFC00)));
    EXPECT_LT(ncnn::half_to_float(0xFC00), 0.f);
    EXPECT_TRUE(std::isnan(ncnn::half_to_float(0x7E00)));
}

}  // namespace
