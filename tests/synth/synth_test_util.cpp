// Helpers of the renderer tests.
#include "synth_test_util.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace synth_test {

namespace {

// Interpolates along x on the top and bottom rows of the 2x2 cell, then blends those two along y;
// for example, x = 1.25 between greys 10 and 20 gives 12.5. It returns -1 when the cell reaches
// past any border, including x exactly on the last column. Since blends of 8-bit greys stay within
// 0..255, callers read any negative result as "outside the image".
float Bilinear(const cv::Mat& img, float x, float y) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= img.cols || y0 + 1 >= img.rows) return -1.f;
    const float ax = x - x0, ay = y - y0;
    const float a = img.at<uint8_t>(y0, x0), b = img.at<uint8_t>(y0, x0 + 1);
    const float c = img.at<uint8_t>(y0 + 1, x0), d = img.at<uint8_t>(y0 + 1, x0 + 1);
    return (a + ax * (b - a)) + ay * ((c + ax * (d - c)) - (a + ax * (b - a)));
}

// Rounds to the nearest pixel, with halves rounded away from zero (2.5 becomes 3). A point outside
// the mask counts as unset, so it fails a keep_inside test but passes an avoid test.
bool Set(const cv::Mat& m, float x, float y) {
    const int xi = static_cast<int>(std::lround(x)), yi = static_cast<int>(std::lround(y));
    return xi >= 0 && yi >= 0 && xi < m.cols && yi < m.rows && m.at<uint8_t>(yi, xi) != 0;
}

}  // namespace

// Only these fields are set; every other field keeps its CaptureParams default.
tolvane::synth::CaptureParams ClearEyeParams() {
    tolvane::synth::CaptureParams p;
    p.upper_lid = 0.15f;
    p.lower_lid = 0.05f;
    p.lash_density = 0.3f;
    p.focus_sigma = 0.8f;
    p.motion_blur = 0.f;
    p.eye_x = 320.f;
    p.eye_y = 240.f;
    p.roll_deg = 0.f;
    return p;
}

std::vector<float> RadialProfile(const cv::Mat& img, const cv::Mat& keep_inside,
                                 const cv::Mat& avoid, cv::Point2f centre,
                                 float (*radius)(float angle, const void* ctx), const void* ctx,
                                 int reach, float max_abs_sin, int* rays) {
    // Index reach holds offset 0; with reach = 3 there are 7 entries and index 0 is offset -3.
    std::vector<float> sum(2 * reach + 1, 0.f);
    *rays = 0;
    // 180 angles two degrees apart cover the full circle.
    for (int k = 0; k < 180; ++k) {
        const float th = 2.f * 3.14159265f * k / 180.f;
        // Keeps only rays near the horizontal: max_abs_sin = 0.5 keeps angles within 30 degrees of
        // it, and 1 keeps them all.
        if (std::fabs(std::sin(th)) > max_abs_sin) continue;
        const float r = radius(th, ctx);
        std::vector<float> vals;
        bool ok = true;
        for (int d = -reach; d <= reach && ok; ++d) {
            // y is subtracted because image rows grow downward, so angles run counterclockwise on
            // screen.
            const float x = centre.x + (r + d) * std::cos(th),
                        y = centre.y - (r + d) * std::sin(th);
            // Inner samples must be visible; none may touch a reflection.
            if ((d < 0 && !Set(keep_inside, x, y)) || Set(avoid, x, y)) ok = false;
            const float v = Bilinear(img, x, y);
            if (v < 0) ok = false;
            vals.push_back(v);
        }
        // A ray that fails anywhere adds nothing, so every counted ray contributes all 2*reach+1
        // samples to the mean.
        if (!ok) continue;
        for (size_t i = 0; i < vals.size(); ++i) sum[i] += vals[i];
        ++*rays;
    }
    // With no usable ray the profile stays all zeros and rays is 0; callers must check rays before
    // reading it.
    if (*rays > 0)
        for (float& v : sum) v /= static_cast<float>(*rays);
    return sum;
}

// Takes the central difference p[i+1] - p[i-1] at each inner index and keeps the first largest
// one, since the comparison is strict. The index is returned relative to the middle: in a 7-entry
// profile with its steepest point at index 4, the result is 1. With fewer than three values no
// difference is taken and best stays 1.
float SteepestRise(const std::vector<float>& p) {
    const int mid = static_cast<int>(p.size()) / 2;
    int best = 1;
    float best_d = -1e9f;
    for (int i = 1; i + 1 < static_cast<int>(p.size()); ++i) {
        const float d = p[i + 1] - p[i - 1];
        if (d > best_d) {
            best_d = d;
            best = i;
        }
    }
    return static_cast<float>(best - mid);
}

// Each column is an angle. Each row samples a fixed fraction of the way from the point on the
// pupil circle to the point on the iris circle at that angle, so the two circles need not share a
// centre.
void IrisCode(const tolvane::synth::EyeSample& s, cv::Mat* code, cv::Mat* mask) {
    const auto& t = s.truth;
    const int rows = 64, cols = 512;
    cv::Mat strip(rows, cols, CV_32FC1), usable(rows, cols, CV_8UC1);
    cv::Mat avoid;
    // Three passes with the default 3x3 kernel grow each reflection by about three pixels, so
    // samples near a glint are also dropped.
    cv::dilate(s.truth.reflection_mask, avoid, cv::Mat(), cv::Point(-1, -1), 3);
    for (int j = 0; j < cols; ++j) {
        const float th = 2.f * 3.14159265f * j / cols;
        // The sine is negated so angles run counterclockwise on screen, as in RadialProfile.
        const float c = std::cos(th), sn = -std::sin(th);
        for (int i = 0; i < rows; ++i) {
            const float a = (i + 0.5f) / rows;
            const float px = t.pupil.x + t.pupil.r * c, py = t.pupil.y + t.pupil.r * sn;
            const float ix = t.iris.x + t.iris.r * c, iy = t.iris.y + t.iris.r * sn;
            const float x = px + a * (ix - px), y = py + a * (iy - py);
            const float v = Bilinear(s.image, x, y);
            // Samples outside the image become 0 in the strip but are also marked unusable.
            strip.at<float>(i, j) = v < 0 ? 0.f : v;
            usable.at<uint8_t>(i, j) = v >= 0 && Set(t.visible_mask, x, y) &&
                                       !Set(t.pupil_mask, x, y) && !Set(avoid, x, y);
        }
    }
    // Two wavelengths, real and imaginary parts: four bits per sample.
    *code = cv::Mat(rows, cols * 4, CV_8UC1);
    *mask = cv::Mat(rows, cols * 4, CV_8UC1);
    const int lambdas[2] = {8, 16};
    for (int l = 0; l < 2; ++l) {
        const int lam = lambdas[l];
        // The kernel spans 2*lam+1 columns: 17 at wavelength 8 and 33 at wavelength 16.
        const int half = lam;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < cols; ++j) {
                float re = 0, im = 0, sg = 0, gsum = 0, gcos = 0;
                bool ok = usable.at<uint8_t>(i, j) != 0;
                for (int k = -half; k <= half; ++k) {
                    // Columns wrap around because the strip covers a full circle.
                    const int jj = (j + k + cols) % cols;
                    // This is a Gaussian with sigma lam/2. For lam = 8 and k = 8 the weight is
                    // exp(-2), about 0.135.
                    const float g = std::exp(-0.5f * k * k / (0.25f * lam * lam));
                    const float w = 2.f * 3.14159265f * k / lam;
                    float v = 0;
                    // Adds three rows for vertical smoothing, clamped at the edges, so row 0
                    // counts itself twice.
                    for (int di = -1; di <= 1; ++di)
                        v += strip.at<float>(std::min(rows - 1, std::max(0, i + di)), jj);
                    re += g * std::cos(w) * v;
                    im += g * std::sin(w) * v;
                    sg += g * v;
                    gsum += g;
                    gcos += g * std::cos(w);
                }
                // The cosine weights do not sum to zero, so a flat strip of value v gives re =
                // 3v*gcos. Since sg = 3v*gsum, this subtraction brings re to exactly 0. The odd
                // sine part already cancels on its own.
                re -= gcos / gsum * sg;  // no response to plain brightness
                // A bit is usable only if its own sample and the columns within half/2 on each
                // side are usable: ±4 columns at wavelength 8 and ±8 at wavelength 16.
                for (int k = -half / 2; k <= half / 2 && ok; ++k)
                    ok = usable.at<uint8_t>(i, (j + k + cols) % cols) != 0;
                // Column j holds four bits at 4j..4j+3: real and imaginary at wavelength 8, then
                // real and imaginary at wavelength 16.
                code->at<uint8_t>(i, j * 4 + 2 * l) = re > 0;
                code->at<uint8_t>(i, j * 4 + 2 * l + 1) = im > 0;
                mask->at<uint8_t>(i, j * 4 + 2 * l) = ok;
                mask->at<uint8_t>(i, j * 4 + 2 * l + 1) = ok;
            }
        }
    }
}

// Column j of a is compared with column j+s of b, wrapping around, so each shift is a rotation of
// the angle. Only bits set in both masks are counted. A shift with 2000 or fewer such bits is
// ignored, and if every shift is ignored the result stays 1.0.
double HammingDistance(const cv::Mat& code_a, const cv::Mat& mask_a, const cv::Mat& code_b,
                       const cv::Mat& mask_b, int shift) {
    double best = 1.0;
    // The column count is taken from code_a alone, so both codes must share its size.
    const int cols = code_a.cols / 4;
    for (int s = -shift; s <= shift; ++s) {
        long diff = 0, n = 0;
        for (int i = 0; i < code_a.rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const int jb = (j + s + cols) % cols;
                for (int b = 0; b < 4; ++b) {
                    if (!mask_a.at<uint8_t>(i, j * 4 + b) || !mask_b.at<uint8_t>(i, jb * 4 + b))
                        continue;
                    ++n;
                    diff += code_a.at<uint8_t>(i, j * 4 + b) != code_b.at<uint8_t>(i, jb * 4 + b);
                }
            }
        if (n > 2000) best = std::min(best, static_cast<double>(diff) / n);
    }
    return best;
}

}  // namespace synth_test
