// Interp and the bilinear core it shares with resize_bilinear.
#include "layer/interp.h"

#include <cmath>
#include <utility>
#include <vector>

namespace ncnn {

int Interp::load_param(const ParamDict& pd) {
    using namespace interp_param;
    // Only bilinear resizing with sizes fixed in the parameters is supported.
    if (pd.get(kResizeType, 0) != kBilinear || pd.get(kDynamicTargetSize, 0) != 0) return -1;
    height_scale = pd.get(kHeightScale, 1.f);
    width_scale = pd.get(kWidthScale, 1.f);
    output_height = pd.get(kOutputHeight, 0);
    output_width = pd.get(kOutputWidth, 0);
    align_corner = pd.get(kAlignCorner, 0);
    if (output_height < 0 || output_width < 0) return -1;
    // Either both output sizes are set, or both scales must be finite and positive; a single
    // output size falls back on the scales.
    if (!(output_height && output_width) &&
        !(std::isfinite(height_scale) && std::isfinite(width_scale) && height_scale > 0.f &&
          width_scale > 0.f))
        return -1;
    return 0;
}

namespace kernels {
namespace {

// Source index and weight of the right/lower neighbour for each output coordinate.
void coefficients(int in, int out, bool align_corner, std::vector<int>& idx,
                  std::vector<float>& frac) {
    idx.resize(out);
    frac.resize(out);
    // The scale maps an output coordinate to a source coordinate. With aligned corners it is (in -
    // 1) / (out - 1), so both ends map onto the source ends; a single output uses 0 and reads
    // source 0. Otherwise it uses half-pixel centres: (x + 0.5) * in / out - 0.5.
    const double scale = align_corner ? (out > 1 ? static_cast<double>(in - 1) / (out - 1) : 0.0)
                                      : static_cast<double>(in) / out;
    for (int x = 0; x < out; x++) {
        float fx = align_corner ? static_cast<float>(x * scale)
                                : static_cast<float>((x + 0.5) * scale - 0.5);
        int sx = static_cast<int>(std::floor(fx));
        fx -= sx;
        // Example: in 4, out 8, scale 0.5; x = 0 gives -0.25, which floors to -1 and clamps to
        // index 0 with weight 0. x = 3 gives 1.25, so index 1 with weight 0.25.
        if (sx < 0) {
            sx = 0;
            fx = 0.f;
        }
        // In the same example, x = 7 gives 3.25, so sx 3; this becomes sx 2 with weight 1, which
        // reads index 3 in full and keeps sx + 1 inside the source.
        if (sx >= in - 1) {
            // A one-pixel source is a copy (ncnn would read index -1 with weight 0 here).
            sx = in >= 2 ? in - 2 : 0;
            fx = in >= 2 ? 1.f : 0.f;
        }
        idx[x] = sx;
        frac[x] = fx;
    }
}

}  // namespace

void resize_bilinear_planes(const Mat& src, Mat& dst, bool align_corner) {
    std::vector<int> xi, yi;
    std::vector<float> xf, yf;
    coefficients(src.w, dst.w, align_corner, xi, xf);
    coefficients(src.h, dst.h, align_corner, yi, yf);
    // With a one-pixel-wide or one-pixel-tall source the second neighbour is the same pixel, so
    // reads never pass the edge.
    const int next_x = src.w > 1 ? 1 : 0;
    const size_t next_y = src.h > 1 ? static_cast<size_t>(src.w) : 0;
    // These two row buffers are reused for every output row of every channel.
    std::vector<float> row0(dst.w), row1(dst.w);
    for (int q = 0; q < src.c; q++) {
        const float* s = static_cast<const float*>(src.data) + q * src.cstep;
        float* d = static_cast<float*>(dst.data) + q * dst.cstep;
        // Horizontal pass for the two source rows, then the vertical blend.
        for (int y = 0; y < dst.h; y++) {
            const float* r0 = s + static_cast<size_t>(yi[y]) * src.w;
            const float* r1 = r0 + next_y;
            for (int x = 0; x < dst.w; x++) {
                const float a = xf[x];
                // Blends the neighbours in x for the upper and lower source rows.
                row0[x] = r0[xi[x]] * (1.f - a) + r0[xi[x] + next_x] * a;
                row1[x] = r1[xi[x]] * (1.f - a) + r1[xi[x] + next_x] * a;
            }
            const float b = yf[y];
            float* out = d + static_cast<size_t>(y) * dst.w;
            for (int x = 0; x < dst.w; x++) out[x] = row0[x] * (1.f - b) + row1[x] * b;
        }
    }
}

int resize_bilinear_blob(const Mat& src, Mat& dst, int w, int h, bool align_corner) {
    if (src.empty() || w <= 0 || h <= 0 || (src.dims != 2 && src.dims != 3)) return -1;
    // A 2-D blob keeps its height; only w is resized.
    const int oh = src.dims == 2 ? src.h : h;
    if (w == src.w && oh == src.h) {
        // An unchanged size returns src itself rather than a copy.
        dst = src;
        return 0;
    }
    Mat out;
    if (src.dims == 2) {
        out.create(w, oh);
        if (out.empty()) return -100;
        // Each row on its own, as a one-row plane.
        Mat s(src.w, 1, src.h, src.data);
        s.cstep = src.w;
        Mat d(w, 1, oh, out.data);
        d.cstep = w;
        resize_bilinear_planes(s, d, align_corner);
    } else {
        out.create(w, h, src.c);
        if (out.empty()) return -100;
        resize_bilinear_planes(src, out, align_corner);
    }
    dst = std::move(out);
    return 0;
}

}  // namespace kernels

int Interp::forward(const Mat& bottom, Mat& top) const {
    if (bottom.empty()) return -1;
    if (bottom.dims == 1) {
        // One value per channel spread over a plane.
        const bool sized = output_width && output_height;
        const float ow_f = sized ? output_width : width_scale;
        const float oh_f = sized ? output_height : height_scale;
        // Written as a negated conjunction so that NaN fails as well; sizes are capped at 1 << 20.
        if (!(ow_f >= 1.f && oh_f >= 1.f && ow_f <= (1 << 20) && oh_f <= (1 << 20))) return -1;
        const int ow = static_cast<int>(ow_f), oh = static_cast<int>(oh_f);
        top.create(ow, oh, bottom.w);
        if (top.empty()) return -100;
        // Straight into the planes: a channel view per plane would cost more than its fill.
        const size_t plane = static_cast<size_t>(ow) * oh;
        for (int q = 0; q < bottom.w; q++) {
            float* dst = static_cast<float*>(top.data) + q * top.cstep;
            const float v = bottom[q];
            for (size_t i = 0; i < plane; i++) dst[i] = v;
        }
        return 0;
    }
    const bool by_size = output_width && output_height;
    // ncnn's int(in * scale), a single-precision product.
    const float ow_f = by_size ? output_width : bottom.w * width_scale;
    const float oh_f = bottom.dims == 2 ? bottom.h
                       : by_size        ? output_height
                                        : bottom.h * height_scale;
    if (!(ow_f >= 1.f && oh_f >= 1.f && ow_f <= (1 << 20) && oh_f <= (1 << 20))) return -1;
    const int ow = static_cast<int>(ow_f), oh = static_cast<int>(oh_f);
    return kernels::resize_bilinear_blob(bottom, top, ow, oh, align_corner != 0);
}

}  // namespace ncnn
