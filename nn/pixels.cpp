// Pixel import, mean/normalise and the float bilinear resize.
#include "layer/interp.h"
#include "ncnn/mat.h"

namespace ncnn {

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h) {
    return from_pixels(pixels, type, w, h, w);
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, int stride) {
    Mat m;
    // A stride below the width would make rows overlap, so it is rejected; an unsupported pixel
    // type also yields an empty Mat.
    if (!pixels || w <= 0 || h <= 0 || stride < w) return m;
    int channels;
    if (type == PIXEL_GRAY)
        channels = 1;
    else if (type == PIXEL_GRAY2BGR || type == PIXEL_GRAY2RGB)
        channels = 3;
    else
        return m;
    m.create(w, h, channels);
    // create() can fail and leave the Mat empty, which is returned as it is.
    if (m.empty()) return m;
    float* first = m.channel(0);
    for (int y = 0; y < h; y++) {
        // stride counts source bytes per row; the product is taken in size_t so tall, wide images
        // do not overflow int.
        const unsigned char* src = pixels + static_cast<size_t>(y) * stride;
        float* dst = first + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++) dst[x] = src[x];
    }
    const size_t plane = static_cast<size_t>(w) * h;
    // The gray plane is copied into channels 1 and 2, so GRAY2BGR and GRAY2RGB give the same Mat.
    for (int q = 1; q < channels; q++) {
        float* dst = m.channel(q);
        for (size_t i = 0; i < plane; i++) dst[i] = first[i];
    }
    return m;
}

void Mat::substract_mean_normalize(const float* mean_vals, const float* norm_vals) {
    if (empty() || (!mean_vals && !norm_vals)) return;
    // Each channel starts at q * cstep, and mean_vals and norm_vals are indexed by channel, so
    // each given array needs c entries.
    const size_t plane = dims == 3 ? static_cast<size_t>(w) * h : (dims == 2 ? cstep : w);
    for (int q = 0; q < c; q++) {
        float* p = static_cast<float*>(data) + q * cstep;
        if (mean_vals && norm_vals) {
            // A multiply and an add, as ncnn's scale-with-bias step computes it.
            const float scale = norm_vals[q];
            // Worked example: mean 127.5 and norm 1/127.5 give scale 1/127.5 and bias -1, so 255
            // maps to 1 and 0 maps to -1.
            const float bias = -mean_vals[q] * norm_vals[q];
            for (size_t i = 0; i < plane; i++) p[i] = p[i] * scale + bias;
        } else if (mean_vals) {
            const float mean = mean_vals[q];
            for (size_t i = 0; i < plane; i++) p[i] -= mean;
        } else {
            const float scale = norm_vals[q];
            for (size_t i = 0; i < plane; i++) p[i] *= scale;
        }
    }
}

void resize_bilinear(const Mat& src, Mat& dst, int w, int h, const Option& opt) {
    (void)opt;
    // On failure dst is released so the caller sees an empty Mat; opt is not used.
    if (kernels::resize_bilinear_blob(src, dst, w, h, false) != 0) dst.release();
}

}  // namespace ncnn
