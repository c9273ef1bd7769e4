// Fuzzes the parameter loader, and the weight loader on whatever bytes follow the parameters.
#include <cstddef>
#include <cstdint>

#include "ncnn/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ncnn::Net net;
    const int n = net.load_param(data, size);
    if (n > 0) net.load_model(data + n, size - static_cast<size_t>(n));
    return 0;
}
