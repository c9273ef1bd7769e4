// Border padding of a 3-D Mat and ncnn's SAME padding rules.
#pragma once

#include "ncnn/mat.h"

namespace ncnn {
namespace kernels {

// ncnn's markers for computed padding, written in place of all four pads.
constexpr int kPadSameUpper = -233;
constexpr int kPadSameLower = -234;

struct Pads {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Resolves SAME_UPPER / SAME_LOWER markers for an input of w x h, extended kernel kext and
// stride; explicit pads are returned unchanged. False for negative pads that are not markers.
bool resolve_pads(const Pads& given, int w, int h, int kext_w, int kext_h, int stride_w,
                  int stride_h, Pads& out);

// A copy of in (3-D) with the border filled with value; in itself when all pads are 0.
// Returns 0, or -100 when the allocation fails.
int pad_border(const Mat& in, Mat& out, const Pads& pads, float value);

}  // namespace kernels
}  // namespace ncnn
