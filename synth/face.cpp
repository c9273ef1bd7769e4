// The face: smooth shading evaluated on a coarse grid and enlarged, fine pores from a shared
// tile, and brows drawn hair by hair, all placed by frame position so that any window of the
// same face agrees with the whole frame.
#include "face.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "field.h"

namespace tolvane {
namespace synth {
namespace {

constexpr int kTile = 1024;  // pore tile side, a power of two
constexpr int kCoarse = 8;   // shading grid step, pixels

// Fine skin texture: soft micro relief with scattered dark pores; unit standard deviation.
// Never destroyed: a renderer thread may still read it while a program exits.
const cv::Mat& PoreTile() {
    static const cv::Mat* tile = new cv::Mat([] {
        Rng rng(0x5EED5C1Eull);
        cv::Mat noise(kTile, kTile, CV_32FC1);
        FillNoise(noise, rng);
        cv::Mat t = BlurWrap(noise, 0.9, 0.9) * 2.0;
        cv::Mat coarse(kTile / 8, kTile / 8, CV_32FC1);
        FillNoise(coarse, rng);
        t += UpsampleWrap(BlurWrap(coarse, 0.7, 0.7), t.size()) * 1.5;
        for (int i = 0; i < 26000; ++i) {
            const int x = rng.Int(0, kTile - 1), y = rng.Int(0, kTile - 1);
            const float depth = rng.Uniform(1.f, 3.5f);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const float w =
                        (dx == 0 && dy == 0) ? 1.f : (dx == 0 || dy == 0 ? 0.45f : 0.2f);
                    t.at<float>((y + dy) & (kTile - 1), (x + dx) & (kTile - 1)) -= depth * w;
                }
        }
        cv::Scalar mean, sd;
        cv::meanStdDev(t, mean, sd);
        return cv::Mat((t - mean[0]) / sd[0]);
    }());
    return *tile;
}

// Smooth value noise in [-1, 1] on a lattice of unit cells, from a hash of the cell corners.
float ValueNoise(uint64_t seed, float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    auto corner = [seed](int64_t i, int64_t j) {
        const uint64_t h =
            Mix(seed, static_cast<uint64_t>(i) * 0x9E3779B1ull + static_cast<uint64_t>(j));
        return static_cast<float>(h >> 40) * (2.f / 16777216.f) - 1.f;
    };
    const float tx = Smoothstep(0.f, 1.f, x - fx), ty = Smoothstep(0.f, 1.f, y - fy);
    const float a = corner(ix, iy), b = corner(ix + 1, iy);
    const float c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
    return (a + tx * (b - a)) + ty * ((c + tx * (d - c)) - (a + tx * (b - a)));
}

inline float Gauss2(float dx, float sx, float dy, float sy) {
    return std::exp(-(dx * dx) / (2.f * sx * sx) - (dy * dy) / (2.f * sy * sy));
}

// Skin brightness factor at face position (p, q), in eye distances from the point between the
// eyes (p towards eye 0, q downwards); 0 outside the face.
float Shading(const FaceGeometry& f, float p, float q, float* inside) {
    const float ox = p / f.oval_w, oy = (q - f.oval_dy) / f.oval_h;
    const float d2 = ox * ox + oy * oy;
    *inside = 1.f - Smoothstep(0.86f, 1.f, std::sqrt(d2));
    float s = 0.62f + 0.38f * std::sqrt(std::max(0.f, 1.f - d2));
    const float ap = std::fabs(p);
    const float ex = ap - 0.5f;
    if (f.light_below > 0.f || f.ridge > 0.f) {
        // Light from below fills the sockets and brightens the lower face more than the brow;
        // the brow ridge catches the light above the socket.
        s *= 1.f + 0.25f * f.light_below * Clamp(q + 0.1f, -0.7f, 0.9f);
        s -= f.socket * (1.f - 0.7f * f.light_below) * Gauss2(ex, 0.22f, q + 0.03f, 0.13f);
        s += f.ridge * Gauss2(ex, 0.3f, q - f.brow_q - 0.04f, 0.05f);
    } else {
        s -= f.socket * Gauss2(ex, 0.22f, q + 0.03f, 0.13f);
    }
    s += 0.05f * Gauss2(ex, 0.25f, q + 0.3f, 0.07f);
    s += 0.05f * Gauss2(ex, 0.2f, q - 0.5f, 0.16f);
    s -= 0.04f * Gauss2(ex, 0.14f, q - 0.2f, 0.045f);
    s += 0.06f * std::exp(-p * p / 0.008f) * Smoothstep(-0.25f, 0.05f, q);
    s -= 0.07f * std::exp(-(ap - 0.14f) * (ap - 0.14f) / 0.004f) * Smoothstep(0.f, 0.35f, q);
    s -= 0.35f * Gauss2(ap - 0.1f, 0.035f, q - 0.95f, 0.03f);
    // The skin under the brows is darkened by the hair roots.
    const float bt = Clamp((ap - 0.16f) / 0.8f, 0.f, 1.f);
    const float bq = f.brow_q - f.brow_arch * std::sin(3.14159f * std::min(1.f, bt * 1.25f));
    s -= 0.12f * f.brow_dark * Smoothstep(0.1f, 0.2f, ap) * Smoothstep(1.f, 0.9f, ap) *
         std::exp(-0.5f * (q - bq) * (q - bq) / (f.brow_thick * f.brow_thick * 0.6f));
    return s;
}

void PaintBrows(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& f) {
    const float ct = std::cos(f.tilt), st = std::sin(f.tilt);
    // Face position (p, q) to canvas pixels.
    auto to_canvas = [&](float p, float q) {
        const float dx = p * f.distance, dy = q * f.distance;
        return cv::Point2f(f.mid.x + dx * ct + dy * st - origin.x,
                           f.mid.y - dx * st + dy * ct - origin.y);
    };
    const cv::Rect canvas_rect(0, 0, canvas.cols, canvas.rows);
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.f : -1.f;
        // Bounding box of this brow, from a few points along its arch.
        cv::Rect2f box;
        for (int i = 0; i <= 8; ++i) {
            const float t = i / 8.f;
            for (float off : {-2.f, 2.f}) {
                const cv::Point2f c =
                    to_canvas(s * (0.16f + 0.8f * t), f.brow_q + off * f.brow_thick - 0.05f);
                box = i == 0 && off < 0 ? cv::Rect2f(c, cv::Size2f(1, 1))
                                        : (box | cv::Rect2f(c, cv::Size2f(1, 1)));
            }
        }
        const int margin = static_cast<int>(0.08f * f.distance) + 4;
        cv::Rect roi(static_cast<int>(box.x) - margin, static_cast<int>(box.y) - margin,
                     static_cast<int>(box.width) + 2 * margin,
                     static_cast<int>(box.height) + 2 * margin);
        roi &= canvas_rect;
        const int hairs = static_cast<int>(f.brow_density * 1700.f * f.distance / 1600.f);
        Rng side_rng(Mix(f.seed, 0xB20Bull, static_cast<uint64_t>(side)));
        if (roi.area() <= 0) continue;
        cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8UC1);
        std::vector<cv::Point> pts(4);
        for (int h = 0; h < hairs; ++h) {
            const float t = static_cast<float>(side_rng.Uniform());
            const float thick = f.brow_thick * (1.f - 0.6f * t);
            const float p = s * (0.16f + 0.8f * t);
            const float q = f.brow_q - f.brow_arch * std::sin(3.14159f * std::min(1.f, t * 1.25f)) +
                            side_rng.Normal(0.f, 0.4f) * thick;
            // Hairs run outwards along the arch, rising at the inner end.
            const float ang =
                side_rng.Normal(0.f, 0.25f) + (t < 0.25f ? 0.9f - 2.5f * t : 0.1f - 0.35f * t);
            const float len = side_rng.Uniform(0.025f, 0.06f);
            const float curl = side_rng.Normal(0.f, 0.3f);
            for (int k = 0; k < 4; ++k) {
                const float u = len * k / 3.f, a = ang + curl * k / 3.f;
                const cv::Point2f c = to_canvas(p + s * u * std::cos(a), q - u * std::sin(a));
                pts[k] = cv::Point(static_cast<int>((c.x - roi.x) * 16.f),
                                   static_cast<int>((c.y - roi.y) * 16.f));
            }
            cv::polylines(mask, pts, false, cv::Scalar(255), 1, cv::LINE_AA, 4);
        }
        const float hair = 0.16f * f.skin, alpha = f.brow_dark;
        for (int y = 0; y < roi.height; ++y) {
            const uint8_t* m = mask.ptr<uint8_t>(y);
            float* c = canvas.ptr<float>(y + roi.y) + roi.x;
            for (int x = 0; x < roi.width; ++x) {
                if (!m[x]) continue;
                const float a = alpha * m[x] * (1.f / 255.f);
                c[x] += a * (hair - c[x]);
            }
        }
    }
}

}  // namespace

cv::Point2f FaceGeometry::EyeCentre(int eye) const {
    const float s = eye == 0 ? 0.5f : -0.5f;
    return cv::Point2f(mid.x + s * distance * std::cos(tilt),
                       mid.y - s * distance * std::sin(tilt));
}

FaceGeometry DrawFace(uint32_t identity, Rng& pose, float distance) {
    Rng rng = MakeRng(identity, Stream::kFace);
    FaceGeometry f;
    f.distance = distance;
    f.skin = rng.Clamped(188.f, 22.f, 145.f, 232.f);
    f.background = rng.Uniform(12.f, 45.f);
    f.oval_w = rng.Uniform(1.05f, 1.3f);
    f.oval_h = rng.Uniform(1.45f, 1.75f);
    f.oval_dy = rng.Uniform(0.38f, 0.52f);
    f.brow_q = -rng.Uniform(0.25f, 0.36f);
    f.brow_thick = rng.Uniform(0.04f, 0.08f);
    f.brow_arch = rng.Uniform(0.02f, 0.08f);
    f.brow_dark = rng.Uniform(0.55f, 0.9f);
    f.brow_density = rng.Uniform(0.4f, 1.3f);
    f.socket = rng.Uniform(0.1f, 0.25f);
    f.pores = rng.Uniform(2.5f, 7.f);
    f.seed = Mix(identity, static_cast<uint64_t>(Stream::kSkin));
    f.tilt = pose.Uniform(-0.05f, 0.05f);
    return f;
}

void PaintFace(cv::Mat& canvas, cv::Point2f origin, const FaceGeometry& f) {
    CV_Assert(canvas.type() == CV_32FC1);
    const int k = kCoarse;
    const int lw = canvas.cols / k + 3, lh = canvas.rows / k + 3;
    cv::Mat low(lh, lw, CV_32FC1);
    const float ct = std::cos(f.tilt), st = std::sin(f.tilt);
    const float inv_d = 1.f / f.distance;
    const uint64_t bg_seed = Mix(f.seed, 0xBAC6ull);
    for (int j = 0; j < lh; ++j) {
        float* row = low.ptr<float>(j);
        const float y = origin.y + (j - 0.5f) * k - 0.5f;
        for (int i = 0; i < lw; ++i) {
            const float x = origin.x + (i - 0.5f) * k - 0.5f;
            const float dx = x - f.mid.x, dy = y - f.mid.y;
            const float p = (dx * ct - dy * st) * inv_d, q = (dx * st + dy * ct) * inv_d;
            float inside = 0.f;
            const float shade = f.present ? Shading(f, p, q, &inside) : 0.f;
            const float bg =
                inside >= 1.f
                    ? 0.f
                    : f.background * (1.f + 0.3f * ValueNoise(bg_seed, x / 300.f, y / 300.f));
            if (!f.present) {
                row[i] = bg;
                continue;
            }
            const float n = 0.03f * ValueNoise(f.seed, p * 10.f, q * 10.f) +
                            0.012f * ValueNoise(f.seed + 1, p * 40.f, q * 40.f);
            row[i] = inside * f.skin * shade * (1.f + n) + (1.f - inside) * bg;
        }
    }
    cv::Mat big;
    cv::resize(low, big, cv::Size(lw * k, lh * k), 0, 0, cv::INTER_LINEAR);
    big(cv::Rect(k, k, canvas.cols, canvas.rows)).copyTo(canvas);

    if (!f.present) return;
    // Fine texture scales with the local brightness (it is relief, lit like the rest).
    const cv::Mat& tile = PoreTile();
    const int ox = static_cast<int>(std::floor(origin.x)) + static_cast<int>(f.seed & 1023);
    const int oy = static_cast<int>(std::floor(origin.y)) + static_cast<int>((f.seed >> 10) & 1023);
    const float amp = f.pores / f.skin;
    for (int y = 0; y < canvas.rows; ++y) {
        const float* t = tile.ptr<float>((y + oy) & (kTile - 1));
        float* c = canvas.ptr<float>(y);
        for (int x = 0; x < canvas.cols; ++x) c[x] *= 1.f + amp * t[(x + ox) & (kTile - 1)];
    }
    PaintBrows(canvas, origin, f);
}

}  // namespace synth
}  // namespace tolvane
