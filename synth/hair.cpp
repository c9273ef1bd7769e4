// Hair: everything is drawn into one coverage mask (the mass as a filled outline, strands as
// anti-aliased curves), then blended towards the hair's grey in one pass.
#include "hair.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "rng.h"

namespace tolvane {
namespace synth {

void PaintHair(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& f, float amount,
               uint64_t seed, cv::Mat& visible) {
    if (amount <= 0.f || !f.present) return;
    Rng r(seed);
    const float ct = std::cos(f.tilt), st = std::sin(f.tilt);
    auto to_canvas = [&](float p, float q) {
        const float dx = p * f.distance, dy = q * f.distance;
        return cv::Point(static_cast<int>((f.mid.x + dx * ct + dy * st - origin.x) * 16.f),
                         static_cast<int>((f.mid.y - dx * st + dy * ct - origin.y) * 16.f));
    };
    cv::Mat mask = cv::Mat::zeros(canvas.size(), CV_8UC1);
    // The mass: from a wavy hairline up past the top of the face.
    const float line = -0.85f + 0.3f * amount + r.Uniform(-0.05f, 0.05f);
    const float wave = r.Uniform(0.01f, 0.05f), phase = r.Uniform(0.f, 6.28f);
    std::vector<cv::Point> outline;
    for (int i = 0; i <= 40; ++i) {
        const float p = -1.5f + 3.f * i / 40.f;
        const float dip = 0.12f * std::max(0.f, std::fabs(p) - 0.6f);  // lower at the temples
        outline.push_back(to_canvas(p, line + dip + wave * std::sin(phase + 9.f * p)));
    }
    outline.push_back(to_canvas(1.5f, -3.f));
    outline.push_back(to_canvas(-1.5f, -3.f));
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255), cv::LINE_AA,
                 4);
    // Loose strands hanging from the hairline; the more hair, the lower they reach.
    const int strands = static_cast<int>(amount * r.Uniform(40.f, 120.f));
    const int width = std::max(1, static_cast<int>(std::lround(f.distance / 700.f)));
    std::vector<cv::Point> pts(6);
    for (int s = 0; s < strands; ++s) {
        float p = r.Uniform(-1.f, 1.f), q = line + r.Uniform(-0.02f, 0.03f);
        const float reach = r.Uniform(0.15f, 0.3f + 0.55f * amount);
        float dir = r.Normal(0.f, 0.35f) + (p > 0 ? 0.15f : -0.15f);
        for (int k = 0; k < 6; ++k) {
            pts[k] = to_canvas(p, q);
            p += reach / 5.f * std::sin(dir);
            q += reach / 5.f * std::cos(dir);
            dir += r.Normal(0.f, 0.15f);
        }
        cv::polylines(mask, pts, false, cv::Scalar(255), width * r.Int(1, 3), cv::LINE_AA, 4);
    }
    const float grey = r.Chance(0.75) ? r.Uniform(12.f, 60.f) : r.Uniform(70.f, 130.f);
    for (int y = 0; y < canvas.rows; ++y) {
        const uint8_t* m = mask.ptr<uint8_t>(y);
        float* c = canvas.ptr<float>(y);
        uint8_t* vis = visible.empty() ? nullptr : visible.ptr<uint8_t>(y);
        for (int x = 0; x < canvas.cols; ++x) {
            if (!m[x]) continue;
            c[x] += m[x] * (1.f / 255.f) * (grey - c[x]);
            if (vis && m[x] >= 128) vis[x] = 0;
        }
    }
}

}  // namespace synth
}  // namespace tolvane
