// One inference of each of the five networks on its working input size, one thread, light
// mode, a fresh extractor per run (as the engines run them). The networks are the exported blobs
// in models/; a missing blob skips its benchmark.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blob_builder.h"
#include "ncnn/net.h"

namespace {

// model is the base file name. w, h and c give the input size, and outputs lists the blob indices
// extracted on each run.
struct NetCase {
    const char* model;
    int w, h, c;
    std::vector<int> outputs;
};

std::vector<unsigned char> read_file(const std::string& path) {
    // A missing or unreadable file yields an empty vector, because the iterator on a failed stream
    // starts at its end.
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

void run_network(benchmark::State& state, const NetCase& nc) {
    const std::string base = std::string(TOLVANE_SOURCE_DIR) + "/models/" + nc.model;
    const std::vector<unsigned char> param = read_file(base + ".param.bin");
    const std::vector<unsigned char> weights = read_file(base + ".bin");
    ncnn::Net net;
    // A parameter load returning zero or less counts as a failure. An empty buffer from a missing
    // file therefore skips the benchmark instead of crashing it.
    if (net.load_param(param.data(), param.size()) <= 0 ||
        net.load_model(weights.data(), weights.size()) < 0) {
        state.SkipWithError(("cannot load " + base).c_str());
        return;
    }
    // The fixed seed 42 gives every run the same input values.
    nntest::Random rng(42);
    ncnn::Mat in(nc.w, nc.h, nc.c);
    for (int q = 0; q < nc.c; q++) {
        float* p = in.channel(q);
        for (int i = 0; i < nc.w * nc.h; i++) p[i] = rng.next();
    }
    for (auto _ : state) {
        // A new extractor is created in each iteration, so creating it is part of the timed cost.
        ncnn::Extractor ex = net.create_extractor();
        // Light mode lets ncnn free intermediate blobs once they are consumed.
        ex.set_light_mode(true);
        ex.set_num_threads(1);
        ex.input(0, in);
        for (int blob : nc.outputs) {
            ncnn::Mat out;
            // A failed extraction marks the benchmark as skipped and leaves the loop at once.
            if (ex.extract(blob, out) != 0) {
                state.SkipWithError("extract failed");
                return;
            }
            benchmark::DoNotOptimize(out.data);
        }
    }
}

// Each case names its blob file, its input width, height and channels, and the output blob indices
// it extracts.
void BM_PStage_3x125x140(benchmark::State& s) { run_network(s, {"pnet", 125, 140, 3, {12, 13}}); }
void BM_RStage_3x24x24(benchmark::State& s) { run_network(s, {"rnet", 24, 24, 3, {15, 16}}); }
void BM_OStage_3x48x48(benchmark::State& s) { run_network(s, {"onet", 48, 48, 3, {18, 19}}); }
void BM_IrisBox_3x256x192(benchmark::State& s) {
    run_network(s, {"RFB_Final_onnx", 256, 192, 3, {119, 125}});
}
void BM_IrisSeg_1x121x121(benchmark::State& s) {
    run_network(s, {"deepIrisSeg121", 121, 121, 1, {127}});
}

BENCHMARK(BM_PStage_3x125x140)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RStage_3x24x24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OStage_3x48x48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IrisBox_3x256x192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IrisSeg_1x121x121)->Unit(benchmark::kMicrosecond);

}  // namespace
