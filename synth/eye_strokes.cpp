// Lashes, vessels and skin folds as anti-aliased polylines in the eye's own frame.
#include "eye_strokes.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "rng.h"

namespace tolvane {
namespace synth {
namespace {

constexpr float kPi = 3.14159265f;

// Converts to integer points relative to roi, scaled by 16 to match the shift of 4 given to
// polylines and line, so strokes keep 1/16-pixel precision; for example, x = 105.3 with roi.x =
// 100 becomes 85, which is 5.3125 px.
void ToPoints(const std::vector<cv::Point2f>& in, cv::Rect roi, std::vector<cv::Point>& out) {
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = cv::Point(static_cast<int>(std::lround((in[i].x - roi.x) * 16.f)),
                           static_cast<int>(std::lround((in[i].y - roi.y) * 16.f)));
}

// A curved stroke from (u0, v0): direction a0 from straight down (towards +u for a0 > 0),
// turning by curl over its length.
void Stroke(const Frame& fr, cv::Rect roi, float u0, float v0, float a0, float curl, float len,
            float root_thick, cv::Mat& mask, std::vector<cv::Point2f>& tmp,
            std::vector<cv::Point>& pts) {
    // There are seven points for six segments. Each point is stored before stepping, and each step
    // uses the angle at the segment's midpoint, so the whole stroke turns by curl. An angle of 0
    // moves along +v only.
    constexpr int kSeg = 6;
    tmp.resize(kSeg + 1);
    float u = u0, v = v0;
    for (int i = 0; i <= kSeg; ++i) {
        tmp[i] = fr.ToCanvas(u, v);
        const float a = a0 + curl * (i + 0.5f) / kSeg;
        u += len / kSeg * std::sin(a);
        v += len / kSeg * std::cos(a);
    }
    ToPoints(tmp, roi, pts);
    // The full curve is drawn one pixel wide first, so the tip still shows where the taper below
    // stops.
    cv::polylines(mask, pts, false, cv::Scalar(255), 1, cv::LINE_AA, 4);
    // Lashes taper from the root: each segment a little thinner than the one before.
    for (int i = 0; i < kSeg && root_thick > 1.f; ++i) {
        // For example, with root_thick 3 the segments get widths 3, 3, 2 and 2, since lround(2.5)
        // is 3 and lround(1.5) is 2. The loop then stops at i = 4, where the width rounds to 1.
        const int thick =
            static_cast<int>(std::lround(root_thick * (1.f - static_cast<float>(i) / kSeg)));
        if (thick <= 1) break;
        cv::line(mask, pts[i], pts[i + 1], cv::Scalar(255), thick, cv::LINE_AA, 4);
    }
}

}  // namespace

void DrawLashes(const EyeGeometry& g, const Lids& lids, const Frame& fr, cv::Rect roi,
                cv::Mat& upper_mask, cv::Mat& lower_mask) {
    // Seeded only from g.seed and the lash stream, so the same geometry always yields the same
    // lashes.
    Rng rng(Mix(g.seed, static_cast<uint64_t>(Stream::kLashes)));
    const float r = g.IrisRadius(), w = lids.right() - lids.left();
    std::vector<cv::Point2f> tmp;
    std::vector<cv::Point> pts;
    // Truncated, so the default density of 0.6 gives 180 upper lashes.
    const int upper = static_cast<int>(300.f * g.lash_density);
    for (int i = 0; i < upper; ++i) {
        // t is the position across the opening, -1 at lids.left() and +1 at lids.right(). It is
        // clamped short of both corners, and its offset mean is mirrored by nasal.
        const float t = Clamp(rng.Normal(0.1f, 0.42f), -0.85f, 0.93f);
        const float tt = g.nasal > 0 ? -t : t;  // fuller towards the outer corner
        // Maps tt from [-1, 1] linearly onto the corner-to-corner width; tt = 0 is the middle.
        const float u0 = lids.left() + 0.5f * (tt + 1.f) * w;
        const float v0 = lids.Upper(u0) - rng.Uniform(0.f, 0.04f) * r;
        // A dense row of short lashes along the margin, longer ones hanging over the eye.
        const bool short_one = rng.Chance(0.35);
        const float len = r * g.lash_length *
                          (short_one ? rng.Uniform(0.08f, 0.25f) : rng.Uniform(0.3f, 1.f)) *
                          (1.f - 0.5f * tt * tt);
        const bool up = rng.Chance(0.05);
        const float fan = 0.7f * tt;
        const float a0 =
            up ? kPi - fan * 0.6f + rng.Normal(0.f, 0.3f) : fan + rng.Normal(0.f, 0.18f);
        // Curl takes the sign of the fan, so lashes bend further to their own side; the upward
        // ones bend the other way.
        const float curl = (up ? -1.f : 1.f) * (fan >= 0 ? 1.f : -1.f) * rng.Uniform(0.05f, 0.7f);
        // Root width grows with iris size: r = 130 gives 2 px, and one lash in five gets 1 px
        // more.
        const float root = std::max(1.f, std::round(r / 65.f)) + (rng.Chance(0.2) ? 1.f : 0.f);
        Stroke(fr, roi, u0, v0, a0, curl, len, root, upper_mask, tmp, pts);
    }
    const int lower = static_cast<int>(50.f * g.lash_density);
    for (int i = 0; i < lower; ++i) {
        const float tt = rng.Uniform(-0.75f, 0.85f) * (g.nasal > 0 ? -1.f : 1.f);
        const float u0 = lids.left() + 0.5f * (tt + 1.f) * w;
        // Roots sit on the +v side of the lower lid line, 1–5% of the iris radius away.
        const float v0 = lids.Lower(u0) + rng.Uniform(0.01f, 0.05f) * r;
        const float len = r * g.lash_length * rng.Uniform(0.12f, 0.4f);
        const float a0 = 0.5f * tt + rng.Normal(0.f, 0.25f);
        // A root of 1 skips the taper loop, so lower lashes stay one pixel wide.
        Stroke(fr, roi, u0, v0, a0, rng.Normal(0.f, 0.3f), len, 1.f, lower_mask, tmp, pts);
    }
}

void DrawVessels(const EyeGeometry& g, const Lids& lids, const Frame& fr, cv::Rect roi,
                 cv::Mat& mask) {
    Rng rng(Mix(g.seed, static_cast<uint64_t>(Stream::kVessels)));
    const float r = g.IrisRadius();
    std::vector<cv::Point2f> tmp;
    std::vector<cv::Point> pts;
    const int n = rng.Int(6, 22);
    for (int i = 0; i < n; ++i) {
        const bool from_left = rng.Chance(0.5);
        // Each vessel starts within 2–20% of the width from one corner and heads inwards, at 0
        // from the left and pi from the right, then wanders by random turns.
        float u = from_left
                      ? lids.left() + rng.Uniform(0.02f, 0.2f) * (lids.right() - lids.left())
                      : lids.right() - rng.Uniform(0.02f, 0.2f) * (lids.right() - lids.left());
        float v = lids.Line(u) + rng.Normal(0.f, 0.25f) * r;
        float dir = from_left ? 0.f : kPi;
        dir += rng.Normal(0.f, 0.4f);
        tmp.clear();
        const int steps = rng.Int(6, 18);
        for (int k = 0; k < steps; ++k) {
            tmp.push_back(fr.ToCanvas(u, v));
            dir += rng.Normal(0.f, 0.35f);
            const float step = r * rng.Uniform(0.04f, 0.1f);
            u += step * std::cos(dir);
            v += step * std::sin(dir);
        }
        ToPoints(tmp, roi, pts);
        // Thin sharp vessels and broad faint ones deeper in the sclera.
        const bool broad = rng.Chance(0.3);
        // Broad vessels are at least 2 px wide, about 4% of r, and faint (30–70). Thin ones are 1
        // or 2 px wide and 60–220.
        const int thick =
            broad ? std::max(2, static_cast<int>(0.04f * r)) : (rng.Chance(0.3) ? 2 : 1);
        cv::polylines(mask, pts, false, cv::Scalar(broad ? rng.Int(30, 70) : rng.Int(60, 220)),
                      thick, cv::LINE_AA, 4);
    }
}

// Fine skin folds: arcs under the lower lid and a few lines fanning from the outer corner.
void DrawWrinkles(const EyeGeometry& g, const Lids& lids, const Frame& fr, cv::Rect roi,
                  cv::Mat& mask) {
    // The extra 5 gives wrinkles a generator apart from other uses of the skin stream.
    Rng rng(Mix(g.seed, static_cast<uint64_t>(Stream::kSkin), 5));
    const float r = g.IrisRadius(), w = lids.right() - lids.left();
    std::vector<cv::Point2f> tmp;
    std::vector<cv::Point> pts;
    const int folds = rng.Int(2, 7);
    for (int i = 0; i < folds; ++i) {
        const float below = rng.Uniform(0.15f, 0.7f) * r;
        // t1 can reach 1.1, past the right corner; hence the clamp when the lower lid is sampled.
        const float t0 = rng.Uniform(-0.8f, 0.3f), t1 = t0 + rng.Uniform(0.2f, 0.8f);
        tmp.clear();
        for (int k = 0; k <= 8; ++k) {
            const float u = lids.left() + 0.5f * (t0 + (t1 - t0) * k / 8.f + 1.f) * w;
            tmp.push_back(
                fr.ToCanvas(u, lids.Lower(Clamp(u, lids.left() + 1.f, lids.right() - 1.f)) + below +
                                   rng.Normal(0.f, 0.01f * r)));
        }
        ToPoints(tmp, roi, pts);
        cv::polylines(mask, pts, false, cv::Scalar(rng.Int(80, 255)), 1, cv::LINE_AA, 4);
    }
    // The outer corner is lids.left() when nasal > 0, because the inner corner then lies on the
    // positive side.
    const float outer = g.nasal > 0 ? lids.left() : lids.right();
    const float out_dir = g.nasal > 0 ? -1.f : 1.f;
    const int lines = rng.Int(0, 5);
    for (int i = 0; i < lines; ++i) {
        const float a = rng.Uniform(-0.6f, 0.6f);
        const float start = rng.Uniform(0.05f, 0.2f) * r, len = rng.Uniform(0.3f, 0.8f) * r;
        tmp.clear();
        for (int k = 0; k <= 4; ++k) {
            const float d = start + len * k / 4.f;
            tmp.push_back(
                fr.ToCanvas(outer + out_dir * d * std::cos(a), lids.Line(outer) + d * std::sin(a)));
        }
        ToPoints(tmp, roi, pts);
        cv::polylines(mask, pts, false, cv::Scalar(rng.Int(80, 200)), 1, cv::LINE_AA, 4);
    }
}

}  // namespace synth
}  // namespace tolvane
