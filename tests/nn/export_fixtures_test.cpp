// Runs the exporter's fixtures (tests/nn/data/*.fixture, written by training/make_fixtures.py):
// each layer kind on a tiny graph, and the five committed networks on fixed inputs, against the
// outputs PyTorch computed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ncnn/mat.h"
#include "ncnn/net.h"

namespace {

// blob is the network blob index. values holds w * h * c floats, channel by channel.
struct Tensor {
    int blob = 0;
    int dims = 0, w = 0, h = 0, c = 0;
    std::vector<float> values;  // dense (c, h, w)
};

// Kind 0 fills tensor. A grey image uses only tensor.blob, w and h, and keeps one byte per pixel
// in px whatever channels is.
struct Input {
    Tensor tensor;                  // kind 0
    bool grey = false;              // kind 1: a grey image
    int channels = 0;               // 1 or 3 for a grey image
    std::vector<unsigned char> px;  // w * h bytes
};

struct FixtureCase {
    std::vector<Input> inputs;
    std::vector<Tensor> outputs;
};

struct Fixture {
    std::vector<unsigned char> param, weights;
    std::vector<FixtureCase> cases;
};

// A file that cannot be opened gives an empty vector and no error. LoadFixture turns that into a
// failure only for the parameter file.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Reads the fixture layout of training/fixtures.py; false on a malformed or truncated file.
class Reader {
  public:
    explicit Reader(std::vector<unsigned char> data) : m_data(std::move(data)) {}

    // Four bytes in host byte order.
    bool Int(int& v) { return Bytes(&v, 4); }
    bool Bytes(void* out, size_t n) {
        // m_pos never exceeds the size, so the subtraction cannot wrap, and a huge n fails instead
        // of overflowing.
        if (n > m_data.size() - m_pos) return false;
        if (n > 0) std::memcpy(out, m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    // A 4-byte length, the bytes, then padding to a multiple of 4. For example, n = 5 skips 3
    // bytes and n = 8 skips none.
    bool Blob(std::vector<unsigned char>& out) {
        int n = 0;
        if (!Int(n) || n < 0) return false;
        out.resize(static_cast<size_t>(n));
        return Bytes(out.data(), out.size()) && Skip((4 - n % 4) % 4);
    }
    bool Skip(size_t n) {
        if (n > m_data.size() - m_pos) return false;
        m_pos += n;
        return true;
    }
    // The check w > 2^20 / h / c keeps w * h * c at or under about 2^20 without multiplying. For
    // example, h = 1024 and c = 3 allow w up to 341. dims is stored but not checked here.
    bool Shape(Tensor& t) {
        if (!Int(t.dims) || !Int(t.w) || !Int(t.h) || !Int(t.c)) return false;
        if (t.w <= 0 || t.h <= 0 || t.c <= 0 || t.w > (1 << 20) / t.h / t.c) return false;
        t.values.resize(static_cast<size_t>(t.w) * t.h * t.c);
        return Bytes(t.values.data(), t.values.size() * sizeof(float));
    }

  private:
    std::vector<unsigned char> m_data;
    size_t m_pos = 0;
};

// The layout is "TVNF", version 1, then a name. An empty name means the parameter and weight blobs
// follow inline; otherwise they are read from models/<name>.param.bin and .bin. Then come the case
// count and, per case, its inputs and outputs. Any failure returns false and leaves fx partly
// filled.
bool LoadFixture(const std::string& path, Fixture& fx) {
    Reader r(ReadFile(path));
    char magic[4];
    int version = 0;
    std::vector<unsigned char> name;
    if (!r.Bytes(magic, 4) || std::memcmp(magic, "TVNF", 4) != 0 || !r.Int(version) ||
        version != 1 || !r.Blob(name))
        return false;
    if (name.empty()) {
        if (!r.Blob(fx.param) || !r.Blob(fx.weights)) return false;
    } else {
        const std::string stem =
            std::string(TOLVANE_SOURCE_DIR) + "/models/" + std::string(name.begin(), name.end());
        fx.param = ReadFile(stem + ".param.bin");
        fx.weights = ReadFile(stem + ".bin");
        if (fx.param.empty()) return false;
    }
    int ncase = 0;
    if (!r.Int(ncase) || ncase < 0) return false;
    fx.cases.resize(static_cast<size_t>(ncase));
    for (FixtureCase& c : fx.cases) {
        int nin = 0, nout = 0;
        if (!r.Int(nin) || nin < 0) return false;
        c.inputs.resize(static_cast<size_t>(nin));
        for (Input& in : c.inputs) {
            int kind = 0;
            if (!r.Int(in.tensor.blob) || !r.Int(kind)) return false;
            // Kind 0 is a tensor; every other kind is read as a grey image.
            if (kind == 0) {
                if (!r.Shape(in.tensor)) return false;
                continue;
            }
            in.grey = true;
            if (!r.Int(in.tensor.w) || !r.Int(in.tensor.h) || !r.Int(in.channels)) return false;
            if (in.tensor.w <= 0 || in.tensor.h <= 0 || in.tensor.w > 4096 || in.tensor.h > 4096)
                return false;
            in.px.resize(static_cast<size_t>(in.tensor.w) * in.tensor.h);
            if (!r.Bytes(in.px.data(), in.px.size()) || !r.Skip((4 - in.px.size() % 4) % 4))
                return false;
        }
        if (!r.Int(nout) || nout < 0) return false;
        c.outputs.resize(static_cast<size_t>(nout));
        for (Tensor& t : c.outputs) {
            if (!r.Int(t.blob) || !r.Shape(t)) return false;
        }
    }
    return true;
}

// A grey image goes through ncnn's pixel import and then (x - 127.5) * 0.0078431, so 0 maps to
// -1.0 and 255 to about 1.0. A tensor is copied one channel plane at a time at m.cstep, because
// ncnn may pad each channel. For 1-D and 2-D tensors, c is expected to be 1.
ncnn::Mat MakeInput(const Input& in) {
    const Tensor& t = in.tensor;
    if (in.grey) {
        const int type = in.channels == 3 ? ncnn::Mat::PIXEL_GRAY2BGR : ncnn::Mat::PIXEL_GRAY;
        ncnn::Mat m = ncnn::Mat::from_pixels(in.px.data(), type, t.w, t.h);
        const float mean[3] = {127.5f, 127.5f, 127.5f};
        const float norm[3] = {0.0078431f, 0.0078431f, 0.0078431f};
        m.substract_mean_normalize(mean, norm);
        return m;
    }
    ncnn::Mat m;
    if (t.dims == 1) m.create(t.w);
    if (t.dims == 2) m.create(t.w, t.h);
    if (t.dims == 3) m.create(t.w, t.h, t.c);
    for (int q = 0; q < t.c; ++q) {
        float* dst = static_cast<float*>(m.data) + q * m.cstep;
        std::copy_n(t.values.data() + static_cast<size_t>(q) * t.w * t.h, t.w * t.h, dst);
    }
    return m;
}

// Compares one output; the tolerance is 1e-4 of the expected values' range (at least 1e-6).
void ExpectClose(const Tensor& want, const ncnn::Mat& got) {
    SCOPED_TRACE("blob " + std::to_string(want.blob));
    ASSERT_EQ(got.dims, want.dims);
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    ASSERT_EQ(got.c, want.c);
    // For expected values from -2 to 3, tol = 5e-4.
    const auto [lo, hi] = std::minmax_element(want.values.begin(), want.values.end());
    const double tol = std::max(1e-4 * (*hi - *lo), 1e-6);
    double worst = 0;
    size_t worst_at = 0;
    const size_t plane = static_cast<size_t>(want.w) * want.h;
    for (int q = 0; q < want.c; ++q) {
        const float* g = static_cast<const float*>(got.data) + q * got.cstep;
        for (size_t i = 0; i < plane; ++i) {
            const double d = std::fabs(static_cast<double>(g[i]) - want.values[q * plane + i]);
            // Written as !(d <= worst) so that a NaN difference becomes the worst and fails the
            // final check.
            if (!(d <= worst)) {
                worst = d;
                worst_at = q * plane + i;
            }
        }
    }
    EXPECT_LE(worst, tol) << "worst element " << worst_at << " of " << want.values.size();
}

// The parameter load must report a positive count, while the weights only need a non-negative
// result. Each case gets a fresh light-mode extractor, so no blob carries over between cases.
void RunFixture(const std::string& path) {
    SCOPED_TRACE(path);
    Fixture fx;
    ASSERT_TRUE(LoadFixture(path, fx)) << "unreadable fixture";
    ncnn::Net net;
    ASSERT_GT(net.load_param(fx.param.data(), fx.param.size()), 0);
    ASSERT_GE(net.load_model(fx.weights.data(), fx.weights.size()), 0);
    for (size_t k = 0; k < fx.cases.size(); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        ncnn::Extractor ex = net.create_extractor();
        ex.set_light_mode(true);
        for (const Input& in : fx.cases[k].inputs)
            ASSERT_EQ(ex.input(in.tensor.blob, MakeInput(in)), 0);
        for (const Tensor& want : fx.cases[k].outputs) {
            ncnn::Mat got;
            ASSERT_EQ(ex.extract(want.blob, got), 0) << "blob " << want.blob;
            ExpectClose(want, got);
        }
    }
}

// Each name is both a file under TOLVANE_TEST_DATA and, through the name lambdas below, a gtest
// test name. So it may use only letters, digits and underscores.
const char* const kLayerFixtures[] = {
    "conv_3x3_pad1_bias",
    "conv_asymmetric",
    "conv_dilated_stride2",
    "conv_1x1_relu",
    "conv_leaky",
    "dw_3x3_stride2",
    "dw_dilated",
    "relu",
    "relu_leaky",
    "prelu_channels",
    "prelu_1d",
    "prelu_shared",
    "pool_max_3x3_s2_tail",
    "pool_max_2x2_s2_odd",
    "pool_max_pad",
    "pool_avg_pad",
    "pool_global_max",
    "pool_global_avg",
    "innerproduct_3d",
    "innerproduct_1d_nobias",
    "sigmoid",
    "softmax_rows",
    "softmax_1d",
    "split",
    "flatten",
    "concat_channels",
    "concat_rows",
    "permute_cwh",
    "permute_hwc",
    "reshape_head",
    "reshape_1d",
    "reshape_3d",
    "binary_add",
    "interp_up",
    "interp_down",
    "interp_up_align",
    "interp_1d_align",
};

const char* const kNetworkFixtures[] = {
    "net_pnet", "net_rnet", "net_onet", "net_RFB_Final_onnx", "net_deepIrisSeg121",
};

std::string DataPath(const char* name) {
    return std::string(TOLVANE_TEST_DATA) + "/" + name + ".fixture";
}

class LayerFixture : public testing::TestWithParam<const char*> {};
class NetworkFixture : public testing::TestWithParam<const char*> {};

TEST_P(LayerFixture, MatchesPyTorch) { RunFixture(DataPath(GetParam())); }
TEST_P(NetworkFixture, MatchesPyTorch) { RunFixture(DataPath(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Export, LayerFixture, testing::ValuesIn(kLayerFixtures),
                         [](const testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });
INSTANTIATE_TEST_SUITE_P(Export, NetworkFixture, testing::ValuesIn(kNetworkFixtures),
                         [](const testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });

}  // namespace
