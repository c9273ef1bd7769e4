// Concat.
#include "layer/concat.h"

#include <cstring>

namespace ncnn {

int Concat::forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const {
    const Mat& first = bottoms[0];
    const int dims = first.dims;
    const int pos = axis < 0 ? dims + axis : axis;
    if (dims < 1 || dims > 3 || pos < 0 || pos >= dims) return -1;
    // Sizes as (outer to inner): 3-D c, h, w; 2-D h, w; 1-D w.
    auto size_at = [dims](const Mat& m, int i) {
        const int s3[3] = {m.c, m.h, m.w};
        return s3[3 - dims + i];
    };
    long long joined = 0;
    for (const Mat& b : bottoms) {
        if (b.empty() || b.dims != dims) return -1;
        for (int i = 0; i < dims; i++)
            if (i != pos && size_at(b, i) != size_at(first, i)) return -1;
        joined += size_at(b, pos);
    }
    if (joined > (1 << 30)) return -1;
    int out_sizes[3] = {1, 1, 1};  // c, h, w
    for (int i = 0; i < dims; i++)
        out_sizes[3 - dims + i] = i == pos ? static_cast<int>(joined) : size_at(first, i);
    Mat& top = tops[0];
    if (dims == 1)
        top.create(out_sizes[2]);
    else if (dims == 2)
        top.create(out_sizes[2], out_sizes[1]);
    else
        top.create(out_sizes[2], out_sizes[1], out_sizes[0]);
    if (top.empty()) return -100;

    // Copy each bottom as "outer" blocks of contiguous runs; the axis decides what a run is.
    const int axis3 = 3 - dims + pos;  // 0 c, 1 h, 2 w
    int offset = 0;
    for (const Mat& b : bottoms) {
        if (axis3 == 0) {
            // Whole planes, contiguous in both: one copy each (the rows of small planes are a few
            // floats long, a call per row would cost more than its copy).
            const size_t plane = static_cast<size_t>(b.w) * b.h * sizeof(float);
            for (int q = 0; q < b.c; q++)
                std::memcpy(static_cast<float*>(top.data) + (q + offset) * top.cstep,
                            static_cast<const float*>(b.data) + q * b.cstep, plane);
            offset += b.c;
            continue;
        }
        for (int q = 0; q < b.c; q++) {
            for (int y = 0; y < b.h; y++) {
                const float* src =
                    static_cast<const float*>(b.data) + q * b.cstep + static_cast<size_t>(y) * b.w;
                int oq = q, oy = y, ox = 0;
                if (axis3 == 0) oq += offset;
                if (axis3 == 1) oy += offset;
                if (axis3 == 2) ox += offset;
                float* dst = static_cast<float*>(top.data) + oq * top.cstep +
                             static_cast<size_t>(oy) * top.w + ox;
                std::memcpy(dst, src, static_cast<size_t>(b.w) * sizeof(float));
            }
        }
        offset += axis3 == 0 ? b.c : axis3 == 1 ? b.h : b.w;
    }
    return 0;
}

}  // namespace ncnn
