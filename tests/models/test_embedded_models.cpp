// The compiled-in blobs hold exactly the bytes of the files in models/, aligned for zero-copy use.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "embedded_models.h"

namespace {

// One compiled-in array with the name of the file it must match and its length in bytes.
struct Blob {
    const char* file;
    const unsigned char* data;
    size_t size;
};

TEST(EmbeddedModels, MatchTheirFiles) {
    const Blob blobs[] = {
        {"pnet.param.bin", pnet_param_bin, pnet_param_bin_size},
        {"pnet.bin", pnet_bin, pnet_bin_size},
        {"rnet.param.bin", rnet_param_bin, rnet_param_bin_size},
        {"rnet.bin", rnet_bin, rnet_bin_size},
        {"onet.param.bin", onet_param_bin, onet_param_bin_size},
        {"onet.bin", onet_bin, onet_bin_size},
        {"RFB_Final_onnx.param.bin", RFB_Final_onnx_param_bin, RFB_Final_onnx_param_bin_size},
        {"RFB_Final_onnx.bin", RFB_Final_onnx_bin, RFB_Final_onnx_bin_size},
        {"deepIrisSeg121.param.bin", deepIrisSeg121_param_bin, deepIrisSeg121_param_bin_size},
        {"deepIrisSeg121.bin", deepIrisSeg121_bin, deepIrisSeg121_bin_size},
    };
    for (const Blob& b : blobs) {
        SCOPED_TRACE(b.file);
        // Each array must start at an address that is a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 16, 0u);
        // TOLVANE_SOURCE_DIR is a macro that gives the source tree, so the test reads the very
        // files that were embedded.
        std::ifstream in(std::string(TOLVANE_SOURCE_DIR) + "/models/" + b.file, std::ios::binary);
        if (!in) {
            // The build embedded a placeholder when the file was absent.
            EXPECT_EQ(b.size, 0u);
            continue;
        }
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        // The size is checked first, with ASSERT, because std::equal then reads bytes.size() bytes
        // from b.data.
        ASSERT_EQ(b.size, bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), b.data));
    }
}

}  // namespace
