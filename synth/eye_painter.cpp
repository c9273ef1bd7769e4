// The eye painter: skin shading around the lids, the eyeball with its rubber-sheet iris, the
// reflections, and the lashes in front; coordinates as in eye_lids.h.
#include "eye_painter.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "eye_lids.h"
#include "eye_strokes.h"
#include "field.h"
#include "rng.h"

namespace tolvane {
namespace synth {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// Lash coverage (of 255) from which a pixel counts as hidden by lashes.
constexpr uint8_t kLashCut = 80;

// A function of one variable tabulated on [lo, hi] every quarter pixel, clamped outside.
class Profile {
  public:
    template <typename F>
    Profile(float lo, float hi, F f) : lo_(lo) {
        const int n = static_cast<int>((hi - lo) * 4.f) + 2;
        step_ = (hi - lo) / (n - 1);
        tab_.resize(n);
        for (int i = 0; i < n; ++i) tab_[i] = f(lo + step_ * i);
    }
    float operator()(float x) const {
        const float f = (x - lo_) / step_;
        if (f <= 0.f) return tab_.front();
        const int i = static_cast<int>(f);
        if (i >= static_cast<int>(tab_.size()) - 1) return tab_.back();
        return tab_[i] + (f - i) * (tab_[i + 1] - tab_[i]);
    }

  private:
    float lo_, step_;
    std::vector<float> tab_;
};

// Radius of the limbus ellipse from its own centre along each of n angles.
std::vector<float> LimbusTable(const EyeGeometry& g, int n) {
    std::vector<float> tab(n);
    for (int k = 0; k < n; ++k) {
        const float d = kTwoPi * k / n - g.iris_angle;
        const float c = std::cos(d) / g.iris_a, s = std::sin(d) / g.iris_b;
        tab[k] = 1.f / std::sqrt(c * c + s * s);
    }
    return tab;
}

// Adds one reflection to the canvas; marks its core in the reflection mask.
void AddGlint(cv::Mat& canvas, const Glint& gl, cv::Point2f origin, const cv::Mat* occlusion,
              cv::Rect roi, cv::Mat* reflection) {
    const float gx = gl.centre.x - origin.x, gy = gl.centre.y - origin.y;
    const bool bar = gl.aspect < 1.f;
    const float reach = gl.radius * 3.f / (bar ? std::max(gl.aspect, 0.05f) : 1.f) + 3.f;
    const float bc = std::cos(gl.angle), bs = std::sin(gl.angle);
    const int x0 = std::max(0, static_cast<int>(std::floor(gx - reach)));
    const int x1 = std::min(canvas.cols - 1, static_cast<int>(std::ceil(gx + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(gy - reach)));
    const int y1 = std::min(canvas.rows - 1, static_cast<int>(std::ceil(gy + reach)));
    const float halo_s = 2.f * (1.6f * gl.radius) * (1.6f * gl.radius);
    for (int y = y0; y <= y1; ++y) {
        float* row = canvas.ptr<float>(y);
        for (int x = x0; x <= x1; ++x) {
            float seen = 1.f;
            if (occlusion) {
                const cv::Point p(x - roi.x, y - roi.y);
                seen = roi.contains(cv::Point(x, y)) ? occlusion->at<float>(p) : 0.f;
                if (seen <= 0.f) continue;
            }
            float dx = x - gx, dy = y - gy;
            if (bar) {
                // Distances along the bar shrink by its aspect.
                const float along = (dx * bc - dy * bs) * gl.aspect;
                dy = dx * bs + dy * bc;
                dx = along;
            }
            const float d2 = dx * dx + dy * dy;
            const float d = std::sqrt(d2);
            const float core = 1.f - Smoothstep(gl.radius - 0.6f, gl.radius + 0.6f, d);
            const float halo = 0.1f * std::exp(-d2 / halo_s);
            row[x] += seen * gl.radiance * (core + halo);
            if (reflection && !reflection->empty() && core >= 0.5f && seen > 0.5f)
                reflection->at<uint8_t>(y, x) = 255;
        }
    }
}

// Darkening by eye make-up at signed distances d_up below the upper lid line and d_lo above the
// lower one (negative on the skin): liner along both lid margins, shadow up to the crease.
float MakeupShade(float d_up, float d_lo, float r, float crease_h) {
    float s = 0.f;
    if (d_up < 0.f) {
        const float liner = (d_up + 0.025f * r) / (0.035f * r);
        s += 0.55f * std::exp(-0.5f * liner * liner) +
             0.3f * Smoothstep(-1.2f * crease_h, -0.5f * crease_h, d_up);
    }
    if (d_lo < 0.f) {
        const float liner = (d_lo + 0.02f * r) / (0.025f * r);
        s += 0.4f * std::exp(-0.5f * liner * liner);
    }
    return std::min(s, 0.85f);
}

}  // namespace

void PlaceGlints(EyeGeometry& g, int count, float blur_sigma, Rng& rng) {
    if (count <= 0 || g.closed) return;
    const Lids lids(g);
    const float rp = g.pupil_radius;
    const float c = std::cos(g.roll), s = std::sin(g.roll);
    const float spacing = rng.Uniform(0.3f, 0.6f) * rp;
    const float turn = rng.Normal(0.f, 0.3f);
    static const float kPattern[4][4][2] = {
        {{0, 0}},
        {{-0.5f, 0}, {0.5f, 0}},
        {{-0.5f, 0.29f}, {0.5f, 0.29f}, {0, -0.58f}},
        {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}}};
    count = std::min(count, 4);
    const float var = blur_sigma * blur_sigma + 0.3f;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const float shrink = 1.f - attempt / 40.f;
        const cv::Point2f centre =
            g.pupil_centre + cv::Point2f(rng.Normal(0.f, 0.12f * rp), rng.Normal(0.f, 0.12f * rp));
        std::vector<Glint> placed;
        for (int i = 0; i < count; ++i) {
            const float px = kPattern[count - 1][i][0] * spacing * shrink;
            const float py = kPattern[count - 1][i][1] * spacing * shrink;
            Glint gl;
            gl.centre = centre + cv::Point2f(px * std::cos(turn) - py * std::sin(turn),
                                             px * std::sin(turn) + py * std::cos(turn));
            gl.radius = std::min(rng.Uniform(1.5f, 6.f), 0.2f * rp);
            const float need = 320.f / (1.f - std::exp(-gl.radius * gl.radius / (2.f * var)));
            gl.radiance = std::max(rng.Uniform(500.f, 1600.f), need);
            const float dx = gl.centre.x - g.pupil_centre.x, dy = gl.centre.y - g.pupil_centre.y;
            const bool in_pupil = std::sqrt(dx * dx + dy * dy) + gl.radius + 1.5f < 0.88f * rp;
            const float ex = gl.centre.x - g.iris_centre.x, ey = gl.centre.y - g.iris_centre.y;
            const float u = ex * c - ey * s, v = ex * s + ey * c;
            const float margin = gl.radius + 2.5f + 2.f * blur_sigma;
            const bool clear = v - margin > lids.Upper(u) && v + margin < lids.Lower(u);
            if (in_pupil && clear) placed.push_back(gl);
        }
        if (!placed.empty() && (static_cast<int>(placed.size()) == count || attempt > 20)) {
            g.glints.insert(g.glints.end(), placed.begin(), placed.end());
            return;
        }
    }
}

namespace {

// What PaintEye derives once per eye: the painted region's extent in eye coordinates, the
// rubber-sheet constants of the iris and the lid shading, tabulated.
struct EyeScene {
    EyeScene(const EyeGeometry& geometry, cv::Point2f at)
        : g(geometry),
          origin(at),
          lids(geometry),
          fr(geometry, at),
          r(geometry.IrisRadius()),
          w(lids.right() - lids.left()),
          // The painted region: the lid opening with room for the crease, lashes and lid shading.
          u_min(lids.left() - 0.15f * w),
          u_max(lids.right() + 0.15f * w),
          v_min(std::min(lids.TopMost(), -r) - 1.7f * r),
          v_max(std::max(lids.BottomMost(), r) + 1.1f * r),
          u_band(0.12f * w),
          v_band(0.45f * r),
          limbus(LimbusTable(geometry, kLimbusSteps)),
          rp(geometry.pupil_radius),
          pcx(geometry.pupil_centre.x - at.x),
          pcy(geometry.pupil_centre.y - at.y),
          icx(geometry.iris_centre.x - at.x),
          icy(geometry.iris_centre.y - at.y),
          off_x(pcx - icx),
          off_y(pcy - icy),
          iris_reach(std::max(geometry.iris_a, geometry.iris_b) +
                     std::sqrt(off_x * off_x + off_y * off_y) + 4.f),
          ca(std::cos(geometry.iris_angle)),
          sa(std::sin(geometry.iris_angle)),
          ia(1.f / geometry.iris_a),
          ib(1.f / geometry.iris_b),
          reach(std::max(geometry.iris_a, geometry.iris_b) + 4.f),
          stretch(2.f * (geometry.PupilRatio() - 0.45f)),
          limbus_w(std::max(1.f, 0.022f * r)),
          tex_cols(static_cast<float>(geometry.texture.cols)),
          tex_rows(static_cast<float>(geometry.texture.rows - 1)),
          crease_h(0.6f * r),
          crease_w(0.08f * r),
          inner_u(geometry.nasal > 0 ? lids.right() : lids.left()),
          car_u(inner_u - geometry.nasal * 0.07f * w),
          car_v(lids.Line(inner_u) + 0.02f * r),
          car_r(0.07f * w),
          above_lid(-3.5f * r, 0.f,
                    [this](float d) {
                        const float m = (d + 0.03f * r) / (0.035f * r);
                        const float cr = (d + crease_h) / crease_w;
                        const float ho = (d + crease_h + 0.45f * r) / (0.4f * r);
                        return 0.45f * std::exp(-0.5f * m * m) +
                               g.crease * std::exp(-0.5f * cr * cr) +
                               0.1f * std::exp(-0.5f * ho * ho) -
                               (0.05f + g.sheen) * Smoothstep(-crease_h, -0.15f * r, d) *
                                   (1.f - Smoothstep(-0.15f * r, -0.05f * r, d));
                    }),
          below_lid(-1.5f * r, 0.f,
                    [this](float d) {
                        const float m = (d + 0.035f * r) / (0.03f * r);
                        const float ll = (d + 0.1f * r) / (0.03f * r);
                        const float fo = (d + 0.5f * r) / (0.13f * r);
                        const float bulge = (d + 0.28f * r) / (0.1f * r);
                        return 0.1f * std::exp(-0.5f * m * m) - 0.15f * std::exp(-0.5f * ll * ll) -
                               0.1f * std::exp(-0.5f * fo * fo) +
                               g.sheen * std::exp(-0.5f * bulge * bulge);
                    }),
          under_upper(0.f, 1.5f * r,
                      [this](float d) { return 1.f - 0.55f * std::exp(-d / (0.12f * r)); }),
          over_lower(0.f, 0.6f * r,
                     [this](float d) { return 1.f - 0.2f * std::exp(-d / (0.05f * r)); }),
          corner(0.f, 25.f, [](float q) { return std::exp(-0.5f * q); }),
          inner_v(lids.Line(inner_u)),
          inv_corner_u(1.f / (0.35f * r)),
          inv_corner_v(1.f / (0.5f * r)) {}

    // Signed distances below the upper lid line and above the lower one; outside the corners
    // both lines meet. True within the lids' span.
    bool LidDistances(float u, float v, float* d_up, float* d_lo) const {
        const bool in_span = u > lids.left() && u < lids.right();
        const float vu = in_span ? lids.Upper(u) : lids.Line(Clamp(u, lids.left(), lids.right()));
        const float vl = in_span ? lids.Lower(u) : vu;
        *d_up = v - vu;
        *d_lo = vl - v;
        return in_span;
    }

    static constexpr int kLimbusSteps = 1024;
    const EyeGeometry& g;
    const cv::Point2f origin;
    const Lids lids;
    const Frame fr;
    const float r, w;
    const float u_min, u_max, v_min, v_max, u_band, v_band;
    const std::vector<float> limbus;
    const float rp, pcx, pcy, icx, icy, off_x, off_y, iris_reach, ca, sa, ia, ib, reach, stretch;
    const float limbus_w, tex_cols, tex_rows;
    const float crease_h, crease_w, inner_u, car_u, car_v, car_r;
    const Profile above_lid, below_lid, under_upper, over_lower, corner;
    const float inner_v, inv_corner_u, inv_corner_v;
};

// The canvas pixels of the eye coordinates' box [u0, u1] x [v0, v1], clipped to clip.
cv::Rect CanvasBox(const Frame& fr, float u0, float u1, float v0, float v1, cv::Rect clip) {
    cv::Rect2f box;
    const float us[2] = {u0, u1}, vs[2] = {v0, v1};
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f p = fr.ToCanvas(us[i & 1], vs[i >> 1]);
        const cv::Rect2f one(p, cv::Size2f(1, 1));
        box = i == 0 ? one : (box | one);
    }
    cv::Rect rect(static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
                  static_cast<int>(std::ceil(box.width)) + 1,
                  static_cast<int>(std::ceil(box.height)) + 1);
    return rect & clip;
}

// Pass 1: the lid skin's shading, smooth enough to be evaluated on every second pixel, and the
// skin's folds.
void ShadeLids(const EyeScene& s, cv::Rect roi, cv::Mat& canvas) {
    const EyeGeometry& g = s.g;
    const int hw = roi.width / 2 + 2, hh = roi.height / 2 + 2;
    cv::Mat half(hh, hw, CV_32FC1);
    for (int i = 0; i < hh; ++i) {
        float* h = half.ptr<float>(i);
        const float y = roi.y + 2.f * i + 0.5f;
        for (int j = 0; j < hw; ++j) {
            const float x = roi.x + 2.f * j + 0.5f;
            const float u = s.fr.U(x, y), v = s.fr.V(x, y);
            float d_up, d_lo;
            s.LidDistances(u, v, &d_up, &d_lo);
            const float t = Clamp(s.lids.T(u), -1.f, 1.f);
            const float env = 1.f - t * t * t * t;
            // Lash line, bulge, crease and hollow above; wet rim, lash line and fold below.
            float shade = 1.f;
            if (d_up < 0.f) shade -= env * s.above_lid(d_up);
            if (d_lo < 0.f) shade += env * s.below_lid(d_lo);
            if (g.makeup > 0.f) shade -= env * g.makeup * MakeupShade(d_up, d_lo, s.r, s.crease_h);
            // Shadow in the inner corner, beside the nose.
            const float iu = (u - s.inner_u) * s.inv_corner_u;
            const float iv = (v - s.inner_v) * s.inv_corner_v;
            const float q = iu * iu + iv * iv;
            if (q < 25.f) shade -= 0.16f * s.corner(q);
            // The shading fades out before the edge of the painted region.
            const float fade = Smoothstep(s.u_min, s.u_min + s.u_band, u) *
                               Smoothstep(s.u_max, s.u_max - s.u_band, u) *
                               Smoothstep(s.v_min, s.v_min + s.v_band, v) *
                               Smoothstep(s.v_max, s.v_max - s.v_band, v);
            h[j] = 1.f + (shade - 1.f) * fade;
        }
    }
    cv::Mat full;
    cv::resize(half, full, cv::Size(2 * hw, 2 * hh), 0, 0, cv::INTER_LINEAR);
    cv::Mat target = canvas(roi);
    cv::multiply(target, full(cv::Rect(0, 0, roi.width, roi.height)), target);
    cv::Mat folds = cv::Mat::zeros(roi.size(), CV_8UC1);
    DrawWrinkles(g, s.lids, s.fr, roi, folds);
    cv::Mat fold_f;
    folds.convertTo(fold_f, CV_32FC1, -0.08 / 255.0, 1.0);
    cv::multiply(target, fold_f, target);
}

// The sclera at eye coordinates (u, v): darker towards the corners and where vessels run, with
// its mottle, and the caruncle in the inner corner.
float ScleraAt(const EyeScene& s, float u, float v, uint8_t vessel, float mottle) {
    const EyeGeometry& g = s.g;
    // The eyeball is a sphere lit from the camera: it darkens towards the corners.
    const float ur = (u - g.shift) / (0.5f * s.w);
    const float aur = std::fabs(ur);
    float eye = g.sclera * (1.f - 0.22f * aur * std::sqrt(aur)) * (1.f - 0.16f * vessel / 255.f) *
                (1.f + mottle);
    const float cu = (u - s.car_u) / s.car_r, cv_ = (v - s.car_v) / (0.7f * s.car_r);
    const float car = std::sqrt(cu * cu + cv_ * cv_);
    if (car < 1.3f) eye += (1.f - Smoothstep(0.4f, 1.2f, car)) * (0.75f * g.skin - eye);
    return eye;
}

// Where a row's pixels lie on the rubber sheet: the left neighbour's solution starts the next.
struct SheetWalk {
    int prev_x = -2;
    float prev_rho = 0.f;
};

// The iris and the pupil over the eyeball's value eye at canvas pixel (x, y); says whether the
// pixel lies within the limbus ellipse and within the pupil circle.
void PaintIrisAt(const EyeScene& s, int x, int y, SheetWalk& walk, float& eye, bool& in_iris,
                 bool& in_pupil) {
    const EyeGeometry& g = s.g;
    const int n_limbus = EyeScene::kLimbusSteps;
    if (!(std::fabs(x - s.icx) < s.reach && std::fabs(y - s.icy) < s.reach)) return;
    const float dx = x - s.pcx, dy = y - s.pcy;
    const float rp = s.rp, r = s.r;
    // Rubber-sheet coordinates: the pixel lies at rho on the segment from the pupil circle's
    // point at angle th to the limbus's point at th, so that an off-centre pupil keeps every
    // texture point at its angle. Solved by a few fixed-point steps.
    const float rr = std::sqrt(dx * dx + dy * dy);
    if (rr > s.iris_reach) return;
    // The left neighbour's solution is an excellent start: one step then suffices.
    const bool warm = walk.prev_x == x - 1;
    float rho = warm ? walk.prev_rho : (rr - rp) / std::max(1.f, r - rp);
    // lr's start value is always overwritten; it keeps every path from reading it
    // unset. NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    float th = 0.f, lr = r, span = r - rp;
    for (int it = warm ? 1 : 0; it < 2; ++it) {
        const float wx = dx + rho * s.off_x, wy = dy + rho * s.off_y;
        th = FastAtan2(-wy, wx);
        if (th < 0.f) th += kTwoPi;
        const float fk = th * (n_limbus / kTwoPi);
        const int k0 = static_cast<int>(fk) & (n_limbus - 1);
        lr = s.limbus[k0] +
             (fk - std::floor(fk)) * (s.limbus[(k0 + 1) & (n_limbus - 1)] - s.limbus[k0]);
        span = std::max(1.f, lr - rp);
        rho = (std::sqrt(wx * wx + wy * wy) - rp) / span;
    }
    walk.prev_x = x;
    walk.prev_rho = rho;
    const float edge = (rho - 1.f) * span;  // pixels beyond the limbus
    if (edge >= 3.f * s.limbus_w) return;
    const float rc = Clamp(rho, 0.f, 1.f);
    const float rho_t = rc + s.stretch * rc * (1.f - rc) * 0.25f;
    const float tt = (th - g.rotation) * (s.tex_cols / kTwoPi);
    const float texv = SampleWrap(g.texture, tt, rho_t * s.tex_rows);
    float iris = g.look.mean * (1.f - g.look.limbus_dark * Smoothstep(0.78f, 1.f, rc)) +
                 g.look.texture_sd * texv;
    iris = std::max(iris, 2.f);
    const float a_i = 1.f - Smoothstep(-s.limbus_w, s.limbus_w, edge);
    eye += a_i * (iris - eye);
    const float a_p = 1.f - Smoothstep(-0.7f, 0.7f, rr - rp);
    const float pupil = g.pupil * (1.f + 0.3f * rr / std::max(rp, 1.f));
    eye += a_p * (pupil - eye);
    const float ex = x - s.icx, ey = y - s.icy;
    const float e1 = (ex * s.ca - ey * s.sa) * s.ia, e2 = (ex * s.sa + ey * s.ca) * s.ib;
    in_iris = e1 * e1 + e2 * e2 <= 1.f;
    in_pupil = rr <= rp;
}

// Pass 2: the eyeball (sclera, iris, pupil) within the lid opening only; fills fissure (how much
// of the eyeball shows, 0..1) and the visible-iris and pupil masks. Returns the count of visible
// iris pixels.
long PaintEyeball(const EyeScene& s, cv::Rect roi, const cv::Mat& lash, const cv::Mat& vessels,
                  cv::Mat& fissure, cv::Mat& canvas, EyeMasks* masks) {
    const EyeGeometry& g = s.g;
    const bool want_visible = masks && !masks->visible.empty();
    const bool want_pupil = masks && !masks->pupil.empty();
    long visible_count = 0;
    fissure.setTo(0.f);
    const cv::Rect open_rect = CanvasBox(s.fr, s.lids.left() - 1.f, s.lids.right() + 1.f,
                                         s.lids.TopMost() - 2.f, s.lids.BottomMost() + 2.f, roi);
    // Broad mottling of the sclera, a coarse random grid smoothly enlarged.
    cv::Mat mottle;
    if (open_rect.area() > 0) {
        Rng mrng(Mix(g.seed, static_cast<uint64_t>(Stream::kVessels), 3));
        cv::Mat grid(6, 10, CV_32FC1);
        FillNoise(grid, mrng);
        cv::resize(grid * 0.045, mottle, open_rect.size(), 0, 0, cv::INTER_CUBIC);
    }
    for (int y = open_rect.y; y < open_rect.y + open_rect.height; ++y) {
        const int yy = y - roi.y;
        float* row = canvas.ptr<float>(y);
        float* fis = fissure.ptr<float>(yy);
        const uint8_t* lrow = lash.ptr<uint8_t>(yy);
        const uint8_t* vrow = vessels.ptr<uint8_t>(yy);
        uint8_t* vis_row = want_visible ? masks->visible.ptr<uint8_t>(y) : nullptr;
        uint8_t* pup_row = want_pupil ? masks->pupil.ptr<uint8_t>(y) : nullptr;
        SheetWalk walk;
        for (int x = open_rect.x; x < open_rect.x + open_rect.width; ++x) {
            const int xx = x - roi.x;
            const float u = s.fr.U(static_cast<float>(x), static_cast<float>(y));
            const float v = s.fr.V(static_cast<float>(x), static_cast<float>(y));
            float d_up, d_lo;
            if (!s.LidDistances(u, v, &d_up, &d_lo)) continue;
            const float inside = std::min(d_up, d_lo);
            const float a_f = Smoothstep(-0.7f, 0.7f, inside);
            fis[xx] = a_f;
            if (a_f <= 0.f) continue;
            const float skin = row[x];
            // Eyeball: sclera darkening towards the corners and under the upper lid.
            const float lid_shadow = s.under_upper(d_up) * s.over_lower(d_lo);
            float eye =
                ScleraAt(s, u, v, vrow[xx], mottle.at<float>(y - open_rect.y, x - open_rect.x));
            bool in_iris = false, in_pupil = false;
            PaintIrisAt(s, x, y, walk, eye, in_iris, in_pupil);
            eye *= lid_shadow;
            row[x] = skin + a_f * (eye - skin);
            if (inside > 0.f && lrow[xx] < kLashCut) {
                if (in_iris) {
                    ++visible_count;
                    if (vis_row) vis_row[x] = 255;
                }
                if (in_pupil && pup_row) pup_row[x] = 255;
            }
        }
    }
    return visible_count;
}

// The LED glints, moved (on a 5 x 5 grid of steps) clear of lashes and lids if needed, as long
// as they stay inside the pupil.
std::vector<Glint> GlintsClearOfLashes(const EyeScene& s, cv::Rect roi, const cv::Mat& lash,
                                       const cv::Mat& fissure) {
    const EyeGeometry& g = s.g;
    std::vector<Glint> glints = g.glints;
    auto lashed = [&](const std::vector<Glint>& gs) {
        const cv::Point2f p = gs[0].centre - s.origin;
        const cv::Point q(static_cast<int>(std::lround(p.x)) - roi.x,
                          static_cast<int>(std::lround(p.y)) - roi.y);
        const int rad = static_cast<int>(gs[0].radius) + 1;
        for (int dy = -rad; dy <= rad; ++dy)
            for (int dx = -rad; dx <= rad; ++dx) {
                const cv::Point z(q.x + dx, q.y + dy);
                if (z.x < 0 || z.y < 0 || z.x >= roi.width || z.y >= roi.height) return true;
                if (lash.at<uint8_t>(z) > 0 || fissure.at<float>(z) < 1.f) return true;
            }
        return false;
    };
    const float rp = s.rp;
    const float step = 0.15f * rp;
    for (int k = 0; k < 25 && lashed(glints); ++k) {
        // k walks a 5 x 5 grid: k / 5 is its row, an integer on purpose.
        const float dx = step * ((k % 5) - 2),
                    dy = step * ((k / 5) - 2);  // NOLINT(bugprone-integer-division)
        const cv::Point2f first = g.glints[0].centre + cv::Point2f(dx, dy);
        const cv::Point2f d = first - g.pupil_centre;
        if (std::sqrt(d.dot(d)) + g.glints[0].radius + 1.5f > 0.88f * rp) continue;
        for (size_t i = 0; i < glints.size(); ++i)
            glints[i].centre = g.glints[i].centre + cv::Point2f(dx, dy);
    }
    return glints;
}

// Reflections: LED glints in the pupil, the tear film along the lower lid, strays anywhere.
void PaintReflections(const EyeScene& s, cv::Rect roi, const cv::Mat& lash, const cv::Mat& fissure,
                      cv::Mat* reflection, cv::Mat& canvas, EyeMasks* masks) {
    const EyeGeometry& g = s.g;
    if (!g.glints.empty()) {
        const std::vector<Glint> glints = GlintsClearOfLashes(s, roi, lash, fissure);
        for (const Glint& gl : glints) AddGlint(canvas, gl, s.origin, &fissure, roi, reflection);
        if (masks) masks->glints.insert(masks->glints.end(), glints.begin(), glints.end());
    }
    if (g.tear_glints > 0 && !g.closed) {
        Rng rng(Mix(g.seed, static_cast<uint64_t>(Stream::kGlints), 7));
        for (int i = 0; i < g.tear_glints; ++i) {
            const float u = g.shift + rng.Uniform(-0.32f, 0.32f) * s.w;
            const float v = s.lids.Lower(u) - rng.Uniform(1.f, 3.f);
            Glint gl{s.fr.ToCanvas(u, v) + s.origin, rng.Uniform(0.7f, 1.8f),
                     rng.Uniform(260.f, 520.f)};
            AddGlint(canvas, gl, s.origin, &fissure, roi, reflection);
        }
    }
    for (const Glint& gl : g.strays) AddGlint(canvas, gl, s.origin, nullptr, roi, reflection);
}

// Lashes in front of everything; they hide the reflections they cover.
void PaintLashes(const EyeGeometry& g, cv::Rect roi, const cv::Mat& upper_lash,
                 const cv::Mat& lower_lash, cv::Mat* reflection, cv::Mat& canvas) {
    for (int yy = 0; yy < roi.height; ++yy) {
        float* row = canvas.ptr<float>(yy + roi.y) + roi.x;
        const uint8_t* up = upper_lash.ptr<uint8_t>(yy);
        const uint8_t* lo = lower_lash.ptr<uint8_t>(yy);
        uint8_t* refl = reflection ? reflection->ptr<uint8_t>(yy + roi.y) + roi.x : nullptr;
        for (int xx = 0; xx < roi.width; ++xx) {
            if ((up[xx] | lo[xx]) == 0) continue;
            const float a =
                (0.92f * up[xx] + 0.5f * lo[xx] * (1.f - up[xx] / 255.f)) * (1.f / 255.f);
            row[xx] += a * (g.lash_dark - row[xx]);
            if (refl && (up[xx] >= 128 || lo[xx] >= 128)) refl[xx] = 0;
        }
    }
}

}  // namespace

float PaintEye(cv::Mat& canvas, cv::Point2f origin, const EyeGeometry& g, EyeMasks* masks) {
    CV_Assert(canvas.type() == CV_32FC1);
    const EyeScene s(g, origin);
    const cv::Rect roi = CanvasBox(s.fr, s.u_min, s.u_max, s.v_min, s.v_max,
                                   cv::Rect(0, 0, canvas.cols, canvas.rows));
    const double disc = kPi * g.iris_a * g.iris_b;
    if (roi.area() <= 0) return 0.f;

    cv::Mat upper_lash = cv::Mat::zeros(roi.size(), CV_8UC1);
    cv::Mat lower_lash = cv::Mat::zeros(roi.size(), CV_8UC1);
    cv::Mat vessels = cv::Mat::zeros(roi.size(), CV_8UC1);
    DrawLashes(g, s.lids, s.fr, roi, upper_lash, lower_lash);
    DrawVessels(g, s.lids, s.fr, roi, vessels);
    cv::Mat lash;
    cv::max(upper_lash, lower_lash, lash);
    cv::Mat fissure(roi.size(), CV_32FC1);

    ShadeLids(s, roi, canvas);
    const long visible_count = PaintEyeball(s, roi, lash, vessels, fissure, canvas, masks);
    cv::Mat* reflection = masks && !masks->reflection.empty() ? &masks->reflection : nullptr;
    PaintReflections(s, roi, lash, fissure, reflection, canvas, masks);
    PaintLashes(g, roi, upper_lash, lower_lash, reflection, canvas);
    return disc > 0 ? static_cast<float>(std::min(1.0, visible_count / disc)) : 0.f;
}

}  // namespace synth
}  // namespace tolvane
