// The eye's own frame and its lid lines, shared by the painter and the stroke drawing.
// Coordinates: u along the eye axis (towards screen right when the roll is 0) and v across it
// (downwards), both in pixels from the iris centre.
#pragma once

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

#include "eye_painter.h"
#include "field.h"

namespace tolvane {
namespace synth {

// The two lid lines as functions of u, tabulated every half pixel.
class Lids {
  public:
    explicit Lids(const EyeGeometry& g) {
        const float r = g.IrisRadius();
        left_ = g.shift - 0.5f * g.width;
        right_ = g.shift + 0.5f * g.width;
        nasal_ = g.nasal;
        // The inner corner sits a little lower than the outer one.
        const float v_inner = 0.12f * r, v_outer = -0.03f * r;
        v_left_ = g.nasal > 0 ? v_outer : v_inner;
        v_right_ = g.nasal > 0 ? v_inner : v_outer;
        const float t0 = T(0.f);
        const float upper_v = -r + 2.f * r * g.upper;
        const float lower_v = r - 2.f * r * g.lower;
        amp_up_ = std::max(1.f, (Line(0.f) - upper_v) / UpperShape(t0));
        amp_lo_ = std::max(1.f, (lower_v - Line(0.f)) / LowerShape(t0));
        closed_ = g.closed;
        const int n = static_cast<int>(2.f * (right_ - left_)) + 2;
        up_.resize(n);
        lo_.resize(n);
        for (int i = 0; i < n; ++i) {
            const float u = left_ + 0.5f * i;
            const float t = Clamp(T(u), -1.f, 1.f);
            if (closed_) {
                up_[i] = lo_[i] = Line(u) + 0.55f * amp_lo_ * LowerShape(t);
            } else {
                up_[i] = Line(u) - amp_up_ * UpperShape(t);
                lo_[i] = Line(u) + amp_lo_ * LowerShape(t);
            }
        }
    }

    float left() const { return left_; }
    float right() const { return right_; }
    float T(float u) const { return 2.f * (u - left_) / (right_ - left_) - 1.f; }
    float Line(float u) const {
        return v_left_ + (u - left_) / (right_ - left_) * (v_right_ - v_left_);
    }
    float Upper(float u) const { return Lookup(up_, u); }
    float Lower(float u) const { return Lookup(lo_, u); }
    float TopMost() const { return *std::min_element(up_.begin(), up_.end()); }
    float BottomMost() const { return *std::max_element(lo_.begin(), lo_.end()); }

  private:
    // The inner corner is blunt (the caruncle), the outer one sharp.
    float UpperShape(float t) const {
        const float s = t * nasal_;
        return std::pow(std::max(0.f, 1.f - t * t), s > 0.f ? 0.45f : 0.75f) * (1.f + 0.12f * s);
    }
    float LowerShape(float t) const {
        const float s = t * nasal_;
        return std::pow(std::max(0.f, 1.f - t * t), s > 0.f ? 0.6f : 1.0f) * (1.f - 0.1f * s);
    }
    float Lookup(const std::vector<float>& tab, float u) const {
        const float f = Clamp((u - left_) * 2.f, 0.f, static_cast<float>(tab.size() - 1));
        const int i = std::min(static_cast<int>(f), static_cast<int>(tab.size()) - 2);
        const float a = f - i;
        return tab[i] + a * (tab[i + 1] - tab[i]);
    }

    float left_, right_, nasal_, v_left_, v_right_, amp_up_, amp_lo_;
    bool closed_;
    std::vector<float> up_, lo_;
};

// Local eye frame <-> canvas pixels.
struct Frame {
    float cx, cy, c, s;
    Frame(const EyeGeometry& g, cv::Point2f origin)
        : cx(g.iris_centre.x - origin.x),
          cy(g.iris_centre.y - origin.y),
          c(std::cos(g.roll)),
          s(std::sin(g.roll)) {}
    cv::Point2f ToCanvas(float u, float v) const {
        return cv::Point2f(cx + u * c + v * s, cy - u * s + v * c);
    }
    float U(float x, float y) const { return (x - cx) * c - (y - cy) * s; }
    float V(float x, float y) const { return (x - cx) * s + (y - cy) * c; }
};

}  // namespace synth
}  // namespace tolvane
