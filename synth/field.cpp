// Float-image helpers: cheap noise, wrapped blur and sampling.
#include "field.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace tolvane {
namespace synth {

// Each Next() supplies eight bytes, enough for two outputs, so the loop fills two columns per
// draw.
void FillNoise(cv::Mat& dst, Rng& rng) {
    CV_Assert(dst.type() == CV_32FC1);
    // Four bytes summed: mean 510, standard deviation sqrt(4 * (256^2 - 1) / 12).
    const float scale = 1.f / 147.8f;
    for (int y = 0; y < dst.rows; ++y) {
        float* row = dst.ptr<float>(y);
        int x = 0;
        for (; x + 1 < dst.cols; x += 2) {
            const uint64_t r = rng.Next();
            const int a = static_cast<int>(r & 0xFF) + static_cast<int>((r >> 8) & 0xFF) +
                          static_cast<int>((r >> 16) & 0xFF) + static_cast<int>((r >> 24) & 0xFF);
            const int b = static_cast<int>((r >> 32) & 0xFF) + static_cast<int>((r >> 40) & 0xFF) +
                          static_cast<int>((r >> 48) & 0xFF) + static_cast<int>((r >> 56) & 0xFF);
            row[x] = static_cast<float>(a - 510) * scale;
            row[x + 1] = static_cast<float>(b - 510) * scale;
        }
        // An odd width leaves one last column, filled from the low four bytes of one more draw,
        // which discards the high half.
        if (x < dst.cols) {
            const uint64_t r = rng.Next();
            const int a = static_cast<int>(r & 0xFF) + static_cast<int>((r >> 8) & 0xFF) +
                          static_cast<int>((r >> 16) & 0xFF) + static_cast<int>((r >> 24) & 0xFF);
            row[x] = static_cast<float>(a - 510) * scale;
        }
    }
}

cv::Mat BlurWrap(const cv::Mat& src, double sigma_x, double sigma_y) {
    // The padding covers 3.5 sigma plus one, capped below the image size; for example, sigma 1.1
    // gives ceil(3.85) + 1 = 5 pixels and an 11-tap kernel.
    const int px = std::min(src.cols - 1, static_cast<int>(std::ceil(sigma_x * 3.5)) + 1);
    const int py = std::min(src.rows - 1, static_cast<int>(std::ceil(sigma_y * 3.5)) + 1);
    cv::Mat padded, blurred;
    cv::copyMakeBorder(src, padded, 0, 0, px, px, cv::BORDER_WRAP);
    // Rows are mirrored after the columns wrap, so the corner blocks come from rows that are
    // already wrapped.
    cv::copyMakeBorder(padded, padded, py, py, 0, 0, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(padded, blurred, cv::Size(2 * px + 1, 2 * py + 1), sigma_x, sigma_y,
                     cv::BORDER_REFLECT_101);
    // Cropping at (px, py) keeps only pixels whose whole kernel lies inside the padded image.
    return blurred(cv::Rect(px, py, src.cols, src.rows)).clone();
}

cv::Mat UpsampleWrap(const cv::Mat& low, cv::Size size) {
    // One wrapped column on each side lets the plain bilinear resize see across the seam.
    const int kx = size.width / low.cols, ky = size.height / low.rows;
    CV_Assert(kx * low.cols == size.width && ky * low.rows == size.height);
    cv::Mat padded, big;
    cv::copyMakeBorder(low, padded, 0, 0, 1, 1, cv::BORDER_WRAP);
    // For example, 4 columns enlarged to 16 give kx = 4; the 6 padded columns become 24, and
    // columns 4..19 are kept.
    cv::resize(padded, big, cv::Size(padded.cols * kx, size.height), 0, 0, cv::INTER_LINEAR);
    return big(cv::Rect(kx, 0, size.width, size.height)).clone();
}

float FastAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float mx = std::max(ax, ay);
    if (mx == 0.f) return 0.f;
    // The smaller magnitude over the larger lies in [0, 1], where the polynomial holds; the
    // branches below move the result to the right octant and quadrant.
    const float a = std::min(ax, ay) / mx;
    const float s = a * a;
    // Minimax polynomial for atan on [0, 1].
    float r =
        ((((0.0208351f * s - 0.085133f) * s + 0.180141f) * s - 0.3302995f) * s + 0.999866f) * a;
    if (ay > ax) r = 1.57079637f - r;
    // For example, (y, x) = (-1, -1) gives a = 1 and r of about 0.785; x < 0 turns it into about
    // 2.356, and y < 0 into about -2.356.
    if (x < 0) r = 3.14159274f - r;
    if (y < 0) r = -r;
    return r;
}

}  // namespace synth
}  // namespace tolvane
