// Max pooling: rows first, then across.
#include "kernels/pooling.h"

#include <cfloat>
#include <new>
#include <vector>

namespace ncnn {
namespace kernels {
namespace {

inline float max_of(float a, float b) { return b > a ? b : a; }

// The input rows [ys, ye) of an output row.
void clip(int start, int kernel, int size, int& s, int& e) {
    // Worked example: start=-1, kernel=3, size=5 gives s=0 and e=2. A window wholly outside the
    // input gives s >= e.
    s = start < 0 ? 0 : start;
    e = start + kernel < size ? start + kernel : size;
}

// out[i] = the maximum of in[i * stride ..+ kernel), the common sizes fixed at compile time so
// that the loop vectorises (0: read them from the arguments).
template <int kKernel, int kStride>
void across(float* __restrict out, int n, const float* in, int kernel, int stride) {
    // A template argument of 0 means the size is taken from the runtime arguments, so across<0, 0>
    // covers every size.
    const int k = kKernel ? kKernel : kernel, s = kStride ? kStride : stride;
    for (int i = 0; i < n; i++) {
        float v = -FLT_MAX;
        for (int j = 0; j < k; j++) v = max_of(v, in[i * s + j]);
        out[i] = v;
    }
}

}  // namespace

int max_pool(const Mat& in, const PoolGeometry& g, Mat& out) {
    // cm holds, for each input column, the maximum over the rows of the current output row's
    // window. It is refilled for each output row.
    std::vector<float> column_max;
    try {
        column_max.resize(in.w);
    } catch (const std::bad_alloc&) {
        return -100;
    }
    float* cm = column_max.data();
    // Output columns [xs, xe) have their whole window inside the input's columns.
    int xs = (g.pad_left + g.stride_w - 1) / g.stride_w;
    int xe =
        in.w - g.kernel_w + g.pad_left >= 0 ? (in.w - g.kernel_w + g.pad_left) / g.stride_w + 1 : 0;
    // Both bounds are clamped to out.w, and an inverted range becomes empty, so across may get
    // n=0.
    xs = xs < out.w ? xs : out.w;
    xe = xe < out.w ? xe : out.w;
    if (xe < xs) xe = xs;
    for (int q = 0; q < in.c; q++) {
        const float* src = in.channel(q);
        float* dst = out.channel(q);
        for (int oy = 0; oy < out.h; oy++) {
            float* orow = dst + static_cast<size_t>(oy) * out.w;
            int ys, ye;
            clip(oy * g.stride_h - g.pad_top, g.kernel_h, in.h, ys, ye);
            // Window rows wholly outside the input give -FLT_MAX for the whole output row.
            if (ys >= ye) {
                for (int x = 0; x < out.w; x++) orow[x] = -FLT_MAX;
                continue;
            }
            const float* first = src + static_cast<size_t>(ys) * in.w;
            // The first window row seeds cm, and the later rows fold in one whole row at a time.
            for (int x = 0; x < in.w; x++) cm[x] = max_of(-FLT_MAX, first[x]);
            for (int y = ys + 1; y < ye; y++) {
                const float* row = src + static_cast<size_t>(y) * in.w;
                for (int x = 0; x < in.w; x++) cm[x] = max_of(cm[x], row[x]);
            }
            for (int ox = 0; ox < out.w; ox++) {
                // Columns in [xs, xe) are skipped here and filled by across below. Only the border
                // columns need clip.
                if (ox == xs) ox = xe;
                if (ox >= out.w) break;
                int s, e;
                clip(ox * g.stride_w - g.pad_left, g.kernel_w, in.w, s, e);
                float v = -FLT_MAX;
                for (int x = s; x < e; x++) v = max_of(v, cm[x]);
                orow[ox] = v;
            }
            // base is never before cm, because xs*stride_w >= pad_left by the choice of xs.
            const float* base = cm + (xs * g.stride_w - g.pad_left);
            if (g.kernel_w == 3 && g.stride_w == 2)
                across<3, 2>(orow + xs, xe - xs, base, 0, 0);
            else if (g.kernel_w == 2 && g.stride_w == 2)
                across<2, 2>(orow + xs, xe - xs, base, 0, 0);
            else
                across<0, 0>(orow + xs, xe - xs, base, g.kernel_w, g.stride_w);
        }
    }
    return 0;
}

// Clips each window in both axes and scans it directly. It reads the same clip rules the fast form
// uses, so the two agree on borders.
void max_pool_reference(const Mat& in, const PoolGeometry& g, Mat& out) {
    for (int q = 0; q < in.c; q++) {
        const float* src = in.channel(q);
        float* dst = out.channel(q);
        for (int oy = 0; oy < out.h; oy++) {
            int ys, ye;
            clip(oy * g.stride_h - g.pad_top, g.kernel_h, in.h, ys, ye);
            for (int ox = 0; ox < out.w; ox++) {
                int xs, xe;
                clip(ox * g.stride_w - g.pad_left, g.kernel_w, in.w, xs, xe);
                float v = -FLT_MAX;
                for (int y = ys; y < ye; y++)
                    for (int x = xs; x < xe; x++)
                        v = max_of(v, src[static_cast<size_t>(y) * in.w + x]);
                dst[static_cast<size_t>(oy) * out.w + ox] = v;
            }
        }
    }
}

}  // namespace kernels
}  // namespace ncnn
