// The finishing steps a kernel applies to its outputs as it stores them.
#pragma once

#include <cstddef>

namespace ncnn {
namespace kernels {

// What a kernel does to each output value as it stores it, in this order: add the addend's
// element at the same place (a residual connection), then ReLU or PReLU. Applying these in the
// store spares a pass over the whole output per step.
struct Epilogue {
    const float* addend = nullptr;  // laid out exactly as the output (same strides), or null
    bool relu = false;              // max(v, 0)
    const float* slopes = nullptr;  // PReLU, max(v, 0) + min(v, 0) * slope; null for none
    bool one_slope = false;         // slopes[0] for every output channel, else slopes[channel]

    bool empty() const { return !addend && !relu && !slopes; }
    // The same epilogue for an output that starts offset floats and channel channels later.
    Epilogue shifted(size_t offset, int channel) const {
        Epilogue e = *this;
        if (e.addend) e.addend += offset;
        if (e.slopes && !e.one_slope) e.slopes += channel;
        return e;
    }
};

}  // namespace kernels
}  // namespace ncnn
