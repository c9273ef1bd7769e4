// Eyeglasses: lens outlines are superellipses in face coordinates, so that the same glasses
// sit on the face in a whole frame and in any eye window cut from it.
#include "glasses.h"

#include <algorithm>
#include <cmath>

#include "field.h"
#include "rng.h"

namespace tolvane {
namespace synth {
namespace {

float IntPow(float x, int n) {
    float r = 1.f;
    for (int i = 0; i < n; ++i) r *= x;
    return r;
}

struct FaceFrame {
    const FaceGeometry& f;
    cv::Point2f origin;
    float ct, st;

    // Canvas pixel to face coordinates (eye distances; p towards eye 0, q downwards).
    cv::Point2f ToFace(float x, float y) const {
        const float dx = x + origin.x - f.mid.x, dy = y + origin.y - f.mid.y;
        return {(dx * ct - dy * st) / f.distance, (dx * st + dy * ct) / f.distance};
    }
    cv::Point2f ToCanvas(float p, float q) const {
        const float dx = p * f.distance, dy = q * f.distance;
        return {f.mid.x + dx * ct + dy * st - origin.x, f.mid.y - dx * st + dy * ct - origin.y};
    }
};

// Adds a soft elliptic reflection of peak radiance at face position (p, q), sizes in pixels.
void AddPatch(cv::Mat& canvas, cv::Mat& reflection, cv::Point2f c, float sx, float sy, float angle,
              float radiance, float core) {
    const float reach = 3.f * std::max(sx, sy);
    const int x0 = std::max(0, static_cast<int>(c.x - reach));
    const int x1 = std::min(canvas.cols - 1, static_cast<int>(c.x + reach));
    const int y0 = std::max(0, static_cast<int>(c.y - reach));
    const int y1 = std::min(canvas.rows - 1, static_cast<int>(c.y + reach));
    const float ca = std::cos(angle), sa = std::sin(angle);
    for (int y = y0; y <= y1; ++y) {
        float* row = canvas.ptr<float>(y);
        uint8_t* refl = reflection.empty() ? nullptr : reflection.ptr<uint8_t>(y);
        for (int x = x0; x <= x1; ++x) {
            const float dx = x - c.x, dy = y - c.y;
            const float u = (dx * ca - dy * sa) / sx, v = (dx * sa + dy * ca) / sy;
            const float w = std::exp(-0.5f * (u * u + v * v));
            row[x] += radiance * w;
            if (refl && w * radiance >= core) refl[x] = 255;
        }
    }
}

}  // namespace

void PaintGlasses(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& f, const Glasses& gl,
                  cv::Mat& visible, cv::Mat& reflection) {
    if (!gl.on || !f.present) return;
    const FaceFrame fr{f, origin, std::cos(f.tilt), std::sin(f.tilt)};
    const int n = std::max(2, static_cast<int>(gl.corner));
    const float lens_p = 0.5f + 0.02f;  // lens centres a little outside the eyes
    const float rim_px = gl.rim * f.distance, edge_px = std::max(1.2f, 0.0015f * f.distance);
    const float scale = std::min(gl.half_w, gl.half_h) * f.distance;  // pixels per outline unit
    // The region the glasses cover, bridge and the start of the temples included.
    cv::Rect2f box;
    for (int i = 0; i < 4; ++i) {
        const float p = (i & 1 ? 1.f : -1.f) * (lens_p + gl.half_w + 0.2f);
        const float q = gl.dq + (i >> 1 ? 1.f : -1.f) * (gl.half_h + gl.rim + 0.02f);
        const cv::Rect2f one(fr.ToCanvas(p, q), cv::Size2f(1, 1));
        box = i == 0 ? one : (box | one);
    }
    cv::Rect roi(static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
                 static_cast<int>(std::ceil(box.width)) + 1,
                 static_cast<int>(std::ceil(box.height)) + 1);
    roi &= cv::Rect(0, 0, canvas.cols, canvas.rows);
    const float bridge_q = gl.dq - 0.55f * gl.half_h;
    for (int y = roi.y; y < roi.y + roi.height; ++y) {
        float* row = canvas.ptr<float>(y);
        uint8_t* vis = visible.empty() ? nullptr : visible.ptr<uint8_t>(y);
        for (int x = roi.x; x < roi.x + roi.width; ++x) {
            const cv::Point2f fp = fr.ToFace(static_cast<float>(x), static_cast<float>(y));
            const float ap = std::fabs(fp.x);
            const float u = std::fabs(ap - lens_p) / gl.half_w,
                        v = std::fabs(fp.y - gl.dq) / gl.half_h;
            const float s = IntPow(u, n) + IntPow(v, n);
            float value = row[x], hide = 0.f;
            if (s < 4.f) {
                // Distance from the outline in pixels, outside positive.
                const float d = (std::pow(s, 1.f / n) - 1.f) * scale;
                if (d < 0.f) value *= gl.tint + (1.f - gl.tint) * Smoothstep(-edge_px, 0.f, d);
                if (rim_px > 0.f) {
                    hide = 1.f - Smoothstep(0.5f * rim_px - 0.7f, 0.5f * rim_px + 0.7f,
                                            std::fabs(d - 0.5f * rim_px));
                } else {
                    // A rimless lens shows its ground edge as a dark line with a bright rim.
                    const float e = d / edge_px;
                    value *=
                        1.f - 0.35f * std::exp(-e * e) + 0.25f * std::exp(-(e + 1.8f) * (e + 1.8f));
                }
            }
            if (rim_px > 0.f) {
                // Bridge between the lenses and the temples towards the ears.
                const bool in_bridge = ap < lens_p - 0.8f * gl.half_w;
                const bool in_temple =
                    ap > lens_p + 0.95f * gl.half_w && ap < lens_p + gl.half_w + 0.2f;
                if (in_bridge || in_temple) {
                    const float dq = std::fabs(fp.y - bridge_q) * f.distance;
                    hide = std::max(
                        hide, 1.f - Smoothstep(0.5f * rim_px - 0.7f, 0.5f * rim_px + 0.7f, dq));
                }
            }
            if (hide > 0.f) value += hide * (gl.rim_grey - value);
            row[x] = value;
            if (vis && hide > 0.5f) vis[x] = 0;
        }
    }
    Rng r(gl.seed);
    for (int i = 0; i < gl.spots + gl.broad; ++i) {
        const bool spot = i < gl.spots;
        const float side = r.Chance(0.5) ? 1.f : -1.f;
        const float p = side * (lens_p + r.Uniform(-0.8f, 0.8f) * gl.half_w);
        const float q = gl.dq + r.Uniform(-0.8f, 0.8f) * gl.half_h;
        const cv::Point2f c = fr.ToCanvas(p, q);
        if (spot) {
            const float size = r.Uniform(0.003f, 0.01f) * f.distance;
            AddPatch(canvas, reflection, c, size, size * r.Uniform(0.5f, 1.f),
                     r.Uniform(0.f, 3.14f), r.Uniform(700.f, 1600.f), 300.f);
        } else {
            const float size = r.Uniform(0.03f, 0.12f) * f.distance;
            AddPatch(canvas, reflection, c, size, size * r.Uniform(0.2f, 0.7f),
                     r.Uniform(0.f, 3.14f), r.Uniform(50.f, 260.f), 200.f);
        }
    }
}

}  // namespace synth
}  // namespace tolvane
