// Sensor model: optics first (blur acts on the unclipped light, so reflections bloom and stay
// saturated), then exposure and vignetting, noise whose spread grows with the signal, and
// clipping to 8 bits.
#include "sensor.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "rng.h"
#include "synth.h"

namespace tolvane {
namespace synth {

cv::Mat Capture(cv::Mat& scene, cv::Point2f origin, const Sensor& s) {
    CV_Assert(scene.type() == CV_32FC1);
    // Focus blur runs only for a sigma above 0.2 pixels and writes back into the caller's scene,
    // so the scene passed in is changed by this call.
    if (s.focus > 0.2f)
        cv::GaussianBlur(scene, scene, cv::Size(), s.focus, s.focus, cv::BORDER_REFLECT);
    if (s.motion >= 1.f) {
        // Kernel side is ceil(motion) made odd, plus 2, so the streak and its bilinear spread stay
        // inside it: motion 3.4 gives 5 + 2 = 7, a centre of 3 and samples from x 1.3 to 4.7.
        const int k = (static_cast<int>(std::ceil(s.motion)) | 1) + 2;
        cv::Mat kernel = cv::Mat::zeros(k, k, CV_32FC1);
        const int steps = 4 * k;
        for (int i = 0; i <= steps; ++i) {
            // t runs from -motion/2 to +motion/2 in 4k + 1 even steps along the streak.
            const float t = (static_cast<float>(i) / steps - 0.5f) * s.motion;
            const float x = 0.5f * (k - 1) + t * std::cos(s.motion_angle);
            // The sine is subtracted because image rows grow downwards, so the angle turns
            // counter-clockwise on screen.
            const float y = 0.5f * (k - 1) - t * std::sin(s.motion_angle);
            const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
            const float ax = x - x0, ay = y - y0;
            // Each sample is split bilinearly over the four pixels around it.
            kernel.at<float>(y0, x0) += (1 - ax) * (1 - ay);
            kernel.at<float>(y0, x0 + 1) += ax * (1 - ay);
            kernel.at<float>(y0 + 1, x0) += (1 - ax) * ay;
            kernel.at<float>(y0 + 1, x0 + 1) += ax * ay;
        }
        // Normalising to a sum of 1 keeps the total light unchanged by the streak.
        kernel /= cv::sum(kernel)[0];
        cv::filter2D(scene, scene, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    }

    // Exposure and vignetting (the lens loses light quadratically towards the frame corners),
    // then read noise plus shot noise, looked up by signal level.
    const float fcx = 0.5f * kFrameWidth, fcy = 0.5f * kFrameHeight;
    // One over the squared half-diagonal, so the factor at a frame corner is exactly 1 -
    // vignetting.
    const float inv_r2 = 1.f / (fcx * fcx + fcy * fcy);
    float spread[257];
    // Spread at level i is noise * sqrt(0.3 + 0.7 i / 128): noise * 0.55 at black, exactly noise
    // at 128, noise * 1.30 at 256.
    for (int i = 0; i <= 256; ++i) spread[i] = s.noise * std::sqrt(0.3f + 0.7f * i / 128.f);
    Rng rng(Mix(s.seed, static_cast<uint64_t>(Stream::kSensor)));
    cv::Mat out(scene.size(), CV_8UC1);
    constexpr float kScale = 1.f / 147.8f;
    for (int y = 0; y < scene.rows; ++y) {
        const float* row = scene.ptr<float>(y);
        uint8_t* o = out.ptr<uint8_t>(y);
        const float dy = origin.y + y - fcy;
        // Each 64-bit draw serves two pixels, 32 bits each.
        for (int x = 0; x < scene.cols; x += 2) {
            const uint64_t r = rng.Next();
            for (int k = 0; k < 2 && x + k < scene.cols; ++k) {
                const uint64_t b = r >> (32 * k);
                // The sum of four random bytes has mean 510 and standard deviation sqrt(4 * 65535
                // / 12), about 147.8, so (sum - 510) * kScale is close to a standard normal.
                const int sum = static_cast<int>(b & 0xFF) + static_cast<int>((b >> 8) & 0xFF) +
                                static_cast<int>((b >> 16) & 0xFF) +
                                static_cast<int>((b >> 24) & 0xFF);
                const float dx = origin.x + x + k - fcx;
                const float v =
                    row[x + k] * s.exposure * (1.f - s.vignetting * (dx * dx + dy * dy) * inv_r2);
                // The table index is clamped to 0..256, so saturated highlights use the top entry.
                const int level = static_cast<int>(std::min(256.f, std::max(0.f, v)));
                const float n = v + spread[level] * static_cast<float>(sum - 510) * kScale;
                // Clamped to 0..255, then + 0.5 rounds to the nearest grey on truncation.
                o[x + k] = static_cast<uint8_t>(std::min(255.f, std::max(0.f, n)) + 0.5f);
            }
        }
    }
    return out;
}

}  // namespace synth
}  // namespace tolvane
