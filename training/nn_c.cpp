// A flat C interface over the inference runtime, built as libtolvane_nn_c.so so that the training
// scripts can check exports and evaluate networks with the same code the program runs.
#include <cstddef>
#include <cstring>

#include "ncnn/mat.h"
#include "ncnn/net.h"

extern "C" {

// Loads a network from its binary parameter blob and weight blob (both copied). Returns a handle,
// or null when either blob is rejected.
void* tolvane_nn_load(const unsigned char* param, size_t param_size, const unsigned char* weights,
                      size_t weights_size) {
    auto* net = new ncnn::Net;
    if (net->load_param(param, param_size) <= 0 || net->load_model(weights, weights_size) < 0) {
        delete net;
        return nullptr;
    }
    return net;
}

void tolvane_nn_free(void* net) { delete static_cast<ncnn::Net*>(net); }

// Runs one inference: input blob in_blob gets the dense (c, h, w) floats of input (a 3-D blob),
// then the outputs out_blobs[0..nout) are extracted in order into out, densely one after the
// other, with their (dims, w, h, c) in shapes[4 k .. 4 k + 3]. Returns the number of floats
// written, or -1 on a failed extraction or when out_capacity floats do not suffice.
long tolvane_nn_run(void* handle, int in_blob, const float* input, int w, int h, int c, int nout,
                    const int* out_blobs, float* out, long out_capacity, int* shapes) {
    auto* net = static_cast<ncnn::Net*>(handle);
    if (net == nullptr || input == nullptr || w <= 0 || h <= 0 || c <= 0) return -1;
    ncnn::Mat in(w, h, c);
    if (in.empty()) return -1;
    const size_t plane = static_cast<size_t>(w) * h;
    for (int q = 0; q < c; ++q)
        std::memcpy(static_cast<float*>(in.data) + q * in.cstep, input + q * plane,
                    plane * sizeof(float));
    ncnn::Extractor ex = net->create_extractor();
    ex.set_light_mode(true);
    if (ex.input(in_blob, in) != 0) return -1;
    long used = 0;
    for (int k = 0; k < nout; ++k) {
        ncnn::Mat m;
        if (ex.extract(out_blobs[k], m) != 0) return -1;
        const long n = static_cast<long>(m.w) * m.h * m.c;
        if (used + n > out_capacity) return -1;
        const size_t mplane = static_cast<size_t>(m.w) * m.h;
        for (int q = 0; q < m.c; ++q)
            std::memcpy(out + used + q * mplane, static_cast<const float*>(m.data) + q * m.cstep,
                        mplane * sizeof(float));
        shapes[4 * k] = m.dims;
        shapes[4 * k + 1] = m.w;
        shapes[4 * k + 2] = m.h;
        shapes[4 * k + 3] = m.c;
        used += n;
    }
    return used;
}

}  // extern "C"
