// Pooling.
#include "layer/pooling.h"

#include <cfloat>

#include "kernels/pooling.h"

namespace ncnn {

int Pooling::load_param(const ParamDict& pd) {
    using namespace pooling_param;
    pooling_type = pd.get(kPoolingType, 0);
    kernel_w = pd.get(kKernelW, 0);
    // Each height value falls back on its width value, and bottom pads fall back on top pads.
    kernel_h = pd.get(kKernelH, kernel_w);
    stride_w = pd.get(kStrideW, 1);
    stride_h = pd.get(kStrideH, stride_w);
    pads.left = pd.get(kPadLeft, 0);
    pads.right = pd.get(kPadRight, pads.left);
    pads.top = pd.get(kPadTop, pads.left);
    pads.bottom = pd.get(kPadBottom, pads.top);
    global_pooling = pd.get(kGlobalPooling, 0);
    pad_mode = pd.get(kPadMode, 0);
    avgpool_count_include_pad = pd.get(kAvgPoolCountIncludePad, 0);
    constexpr int kMaxSize = 1 << 12;
    // Only max and average pooling, not adaptive, with a pad mode in the known range, are
    // accepted.
    if (pooling_type != kMax && pooling_type != kAverage) return -1;
    if (pd.get(kAdaptivePooling, 0) != 0) return -1;
    if (pad_mode < kFull || pad_mode > kSameLower) return -1;
    // Global pooling ignores kernel, stride and pads, so their checks are skipped.
    if (global_pooling) return 0;
    if (kernel_w <= 0 || kernel_h <= 0 || kernel_w > kMaxSize || kernel_h > kMaxSize) return -1;
    if (stride_w <= 0 || stride_h <= 0 || stride_w > kMaxSize || stride_h > kMaxSize) return -1;
    if (pads.left < 0 || pads.right < 0 || pads.top < 0 || pads.bottom < 0) return -1;
    if (pads.left > kMaxSize || pads.right > kMaxSize || pads.top > kMaxSize ||
        pads.bottom > kMaxSize)
        return -1;
    return 0;
}

namespace {

int global_pool(const Mat& bottom, Mat& top, int type) {
    // The output is 1-D with one value per channel; max starts from -FLT_MAX, and average divides
    // by w * h.
    top.create(bottom.c);
    if (top.empty()) return -100;
    const size_t plane = static_cast<size_t>(bottom.w) * bottom.h;
    for (int q = 0; q < bottom.c; q++) {
        const float* p = bottom.channel(q);
        float v = type == Pooling::kMax ? -FLT_MAX : 0.f;
        for (size_t i = 0; i < plane; i++)
            v = type == Pooling::kMax ? (p[i] > v ? p[i] : v) : v + p[i];
        top[q] = type == Pooling::kMax ? v : v / static_cast<float>(plane);
    }
    return 0;
}

}  // namespace

int Pooling::forward(const Mat& bottom, Mat& top) const {
    if (bottom.dims != 3 || bottom.empty()) return -1;
    if (global_pooling) return global_pool(bottom, top, pooling_type);

    // Padded extent: explicit pads, plus in full mode the extra tail that rounds up.
    kernels::Pads p = pads;
    // In the same modes the pads are computed from the input size and replace the explicit ones.
    if (pad_mode == kSameUpper || pad_mode == kSameLower) {
        const int marker = pad_mode == kSameUpper ? kernels::kPadSameUpper : kernels::kPadSameLower;
        kernels::Pads same{marker, marker, marker, marker};
        kernels::resolve_pads(same, bottom.w, bottom.h, kernel_w, kernel_h, stride_w, stride_h, p);
    }
    long long wp = static_cast<long long>(bottom.w) + p.left + p.right;
    long long hp = static_cast<long long>(bottom.h) + p.top + p.bottom;
    if (wp < kernel_w || hp < kernel_h) return -1;
    int wtail = 0, htail = 0;
    if (pad_mode == kFull) {
        // Full mode rounds up. With wp 6, kernel 3 and stride 2, (6 - 3) % 2 = 1, so wtail 1 and
        // outw = (6 + 1 - 3) / 2 + 1 = 3 instead of 2; the last window reaches past the padded
        // input and is clipped.
        const long long wr = (wp - kernel_w) % stride_w, hr = (hp - kernel_h) % stride_h;
        if (wr != 0) wtail = static_cast<int>(stride_w - wr);
        if (hr != 0) htail = static_cast<int>(stride_h - hr);
    }
    const int outw = static_cast<int>((wp + wtail - kernel_w) / stride_w + 1);
    const int outh = static_cast<int>((hp + htail - kernel_h) / stride_h + 1);
    top.create(outw, outh, bottom.c);
    if (top.empty()) return -100;

    // Windows are clipped to the input instead of reading a padded copy: the pad value of max
    // pooling (-FLT_MAX) never wins, and averaging without the pads counts only what is inside.
    if (pooling_type == kMax)
        return kernels::max_pool(bottom, {kernel_w, kernel_h, stride_w, stride_h, p.left, p.top},
                                 top);
    const bool include_pad = pooling_type == kAverage && avgpool_count_include_pad;
    // With padding counted, the sum is divided by the whole kernel area even where the window is
    // clipped.
    const float inv_area = 1.f / static_cast<float>(kernel_w * kernel_h);
    for (int q = 0; q < bottom.c; q++) {
        const float* src = bottom.channel(q);
        float* dst = top.channel(q);
        for (int oy = 0; oy < outh; oy++) {
            // Window start in input coordinates; ys and ye clip it to [0, h).
            const int y0 = oy * stride_h - p.top;
            const int ys = y0 < 0 ? 0 : y0;
            const int ye = y0 + kernel_h < bottom.h ? y0 + kernel_h : bottom.h;
            for (int ox = 0; ox < outw; ox++) {
                // Example: kernel 3 and pad 1 at ox = 0 give x0 = -1, so the window covers columns
                // 0 to 1, a width of 2.
                const int x0 = ox * stride_w - p.left;
                const int xs = x0 < 0 ? 0 : x0;
                const int xe = x0 + kernel_w < bottom.w ? x0 + kernel_w : bottom.w;
                float sum = 0.f;
                for (int y = ys; y < ye; y++)
                    for (int x = xs; x < xe; x++) sum += src[static_cast<size_t>(y) * bottom.w + x];
                float v;
                if (include_pad) {
                    v = sum * inv_area;
                } else {
                    // Without padding counted, only values inside the input count: a 3x3 window
                    // clipped to 2x2 divides by 4, and a window wholly outside gives 0.
                    const int area = (ye - ys) * (xe - xs);
                    v = area > 0 ? sum / static_cast<float>(area) : 0.f;
                }
                dst[static_cast<size_t>(oy) * outw + ox] = v;
            }
        }
    }
    return 0;
}

}  // namespace ncnn
