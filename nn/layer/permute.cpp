// Permute.
#include "layer/permute.h"

namespace ncnn {

int Permute::forward(const Mat& bottom, Mat& top) const {
    if (bottom.empty()) return -1;
    // A 1-D blob or order 0 shares bottom unchanged.
    if (bottom.dims == 1 || order_type == 0) {
        top = bottom;
        return 0;
    }
    if (bottom.dims == 2) {
        if (order_type != 1) return -1;
        // Transpose: top is h wide and w tall, and input (x, y) lands at row x, column y.
        top.create(bottom.h, bottom.w);
        if (top.empty()) return -100;
        for (int y = 0; y < bottom.h; y++)
            for (int x = 0; x < bottom.w; x++) top.row(x)[y] = bottom.row(y)[x];
        return 0;
    }
    if (bottom.dims != 3) return -1;
    // in[k][y][x]; each order type says which input axis becomes the output's w, h and c.
    const int W = bottom.w, H = bottom.h, C = bottom.c;
    enum { kX, kY, kK };
    // ax[i] names the input axis that becomes output w, h and c. For order 3, {kK, kX, kY} makes
    // the output C wide, W tall, with H channels; input (x, y, k) goes to ow = k, oh = x, oc = y.
    static const int kAxes[6][3] = {
        {kX, kY, kK}, {kY, kX, kK}, {kX, kK, kY}, {kK, kX, kY}, {kY, kK, kX}, {kK, kY, kX},
    };
    const int* ax = kAxes[order_type];
    const int sizes[3] = {W, H, C};
    top.create(sizes[ax[0]], sizes[ax[1]], sizes[ax[2]]);
    if (top.empty()) return -100;
    // The input is read in storage order and the writes are scattered through top, honouring its
    // cstep.
    for (int k = 0; k < C; k++) {
        const float* src = bottom.channel(k);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const int idx[3] = {x, y, k};
                const int ow = idx[ax[0]], oh = idx[ax[1]], oc = idx[ax[2]];
                static_cast<float*>(
                    top.data)[oc * top.cstep + static_cast<size_t>(oh) * top.w + ow] =
                    src[static_cast<size_t>(y) * W + x];
            }
        }
    }
    return 0;
}

}  // namespace ncnn
