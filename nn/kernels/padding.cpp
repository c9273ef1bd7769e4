// Border padding and SAME padding.
#include "kernels/padding.h"

#include <utility>

namespace ncnn {
namespace kernels {
namespace {

// Total SAME padding along one axis, as ncnn computes it.
int same_total(int in, int kext, int stride) {
    // Worked example: in=5, kext=3, stride=2 gives 3 + 4 - 5 = 2, and in=6 gives 3 + 4 - 6 = 1. A
    // result such as in=6, kext=1, stride=2 (1 + 4 - 6 = -1) is clamped to 0.
    int total = kext + (in - 1) / stride * stride - in;
    return total > 0 ? total : 0;
}

}  // namespace

bool resolve_pads(const Pads& given, int w, int h, int kext_w, int kext_h, int stride_w,
                  int stride_h, Pads& out) {
    // A marker counts only when it is in all four pads. A mix of markers, or a marker beside
    // explicit pads, falls through to the negative check and is rejected.
    const bool upper = given.left == kPadSameUpper && given.right == kPadSameUpper &&
                       given.top == kPadSameUpper && given.bottom == kPadSameUpper;
    const bool lower = given.left == kPadSameLower && given.right == kPadSameLower &&
                       given.top == kPadSameLower && given.bottom == kPadSameLower;
    if (upper || lower) {
        int wpad = same_total(w, kext_w, stride_w);
        int hpad = same_total(h, kext_h, stride_h);
        // An odd total is split unevenly: upper puts the smaller half on the left and top, lower
        // the larger. For wpad=3, upper gives left 1 and right 2, and lower gives left 2 and right
        // 1.
        int small_w = wpad / 2, small_h = hpad / 2;
        out.left = upper ? small_w : wpad - small_w;
        out.right = wpad - out.left;
        out.top = upper ? small_h : hpad - small_h;
        out.bottom = hpad - out.top;
        return true;
    }
    // On false, out is left untouched.
    if (given.left < 0 || given.right < 0 || given.top < 0 || given.bottom < 0) return false;
    out = given;
    return true;
}

int pad_border(const Mat& in, Mat& out, const Pads& pads, float value) {
    if (pads.left == 0 && pads.right == 0 && pads.top == 0 && pads.bottom == 0) {
        // With no border there is no allocation; out is in itself, as the header states.
        out = in;
        return 0;
    }
    const int ow = in.w + pads.left + pads.right;
    const int oh = in.h + pads.top + pads.bottom;
    // Rows of each channel are written at row stride ow.
    Mat m(ow, oh, in.c);
    if (m.empty()) return -100;
    for (int q = 0; q < in.c; q++) {
        const float* src = in.channel(q);
        float* dst = m.channel(q);
        for (int y = 0; y < oh; y++) {
            float* row = dst + static_cast<size_t>(y) * ow;
            const int sy = y - pads.top;
            // Rows that fall in the top or bottom border are filled whole with value.
            if (sy < 0 || sy >= in.h) {
                for (int x = 0; x < ow; x++) row[x] = value;
                continue;
            }
            const float* srow = src + static_cast<size_t>(sy) * in.w;
            // Each in-range row is the left border, then the source row shifted by pads.left, then
            // the right border.
            for (int x = 0; x < pads.left; x++) row[x] = value;
            for (int x = 0; x < in.w; x++) row[pads.left + x] = srow[x];
            for (int x = pads.left + in.w; x < ow; x++) row[x] = value;
        }
    }
    out = std::move(m);
    return 0;
}

}  // namespace kernels
}  // namespace ncnn
