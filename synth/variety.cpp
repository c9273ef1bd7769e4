// Drawing the widened looks and applying them to the face, the eye and the finished image.
#include "variety.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "eye_painter.h"
#include "face.h"
#include "field.h"
#include "rng.h"
#include "synth.h"

namespace tolvane {
namespace synth {
namespace {

// Kept as a float so that fields can be compared with the sentinel without casts.
constexpr float kAutoValue = TOLVANE_SYNTH_AUTO;
constexpr float kW = static_cast<float>(kEyeWidth), kH = static_cast<float>(kEyeHeight);

// Any value at or below half the sentinel (about -5e8), and any NaN or infinity, counts as "draw",
// so the test does not depend on the sentinel surviving exactly.
bool Unset(float v) { return v <= kAutoValue * 0.5f || !std::isfinite(v); }

// A field the caller set is left alone, and so is one an earlier draw in this file already set.
// The first SetIfUnset on a field wins: in BRIGHT_FACE, for example, the caller's upper_lid
// outranks the draw.
void SetIfUnset(float& field, float value) {
    if (Unset(field)) field = value;
}

// Indexed by mode, so the order must follow the TOLVANE_SYNTH_VARIETY_* values.
const char* const kNames[TOLVANE_SYNTH_VARIETY_COUNT] = {
    "standard", "wide",       "small-iris",     "eyebrow",     "makeup",  "low-contrast",
    "soft",     "off-centre", "large-iris-lid", "small-pupil", "glasses", "bright-face",
    "tilt",     "hair"};

// Where an eye of radius r may lie with its iris wholly in the image and a few pixels to spare.
struct Room {
    // Inclusive limits for the iris centre, in eye-image pixels.
    float x0, x1, y0, y1;
};

// The margin is r + 6 from each edge. For r = 115, x runs 121..518 and y 121..358. When the iris
// cannot fit, for example r = 240 with y0 = 246 > y1 = 233, that axis collapses to the image
// centre (239.5).
Room RoomFor(float r) {
    const float m = r + 6.f;
    Room room{m, kW - 1.f - m, m, kH - 1.f - m};
    if (room.x0 > room.x1) room.x0 = room.x1 = 0.5f * (kW - 1.f);
    if (room.y0 > room.y1) room.y0 = room.y1 = 0.5f * (kH - 1.f);
    return room;
}

// Takes its draws from r in a fixed order. With many_reflections, at least one spot and one broad
// reflection are drawn. The reflection seed comes from Mix on seed, not from r.
Glasses DrawGlasses(Rng& r, uint64_t seed, bool many_reflections) {
    Glasses g;
    g.on = true;
    g.half_w = r.Uniform(0.24f, 0.34f);
    g.half_h = g.half_w * r.Uniform(0.55f, 0.85f);
    g.corner = static_cast<float>(r.Int(2, 4));
    g.dq = r.Uniform(-0.01f, 0.06f);
    g.rim = r.Chance(0.25) ? 0.f : r.Uniform(0.006f, 0.03f);
    g.rim_grey = r.Chance(0.3) ? r.Uniform(150.f, 320.f) : r.Uniform(10.f, 70.f);
    g.tint = r.Uniform(0.85f, 1.f);
    g.spots = r.Int(many_reflections ? 1 : 0, 4);
    g.broad = r.Int(many_reflections ? 1 : 0, 3);
    g.seed = Mix(seed, static_cast<uint64_t>(Stream::kVariety), 5);
    return g;
}

}  // namespace

// Every r call below runs in a fixed order, so adding, removing or reordering a draw changes every
// later trait for the same seed. STANDARD and out-of-range modes return before the Rng is made and
// leave p untouched. In a single-trait mode, on() only compares and draws nothing.
Variety DrawVariety(uint64_t seed, bool frame, TolvaneSynthParams& p) {
    Variety v;
    v.mode = p.variety;
    const int m = p.variety;
    if (m <= TOLVANE_SYNTH_VARIETY_STANDARD || m >= TOLVANE_SYNTH_VARIETY_COUNT) {
        v.mode = TOLVANE_SYNTH_VARIETY_STANDARD;
        return v;
    }
    Rng r = MakeRng(seed, Stream::kVariety);
    const bool wide = m == TOLVANE_SYNTH_VARIETY_WIDE;
    // A trait is on in its own stress set, and by chance in the wide mix.
    auto on = [&](int trait, double chance) { return m == trait || (wide && r.Chance(chance)); };

    // Iris size and where the eye lies (eye images only; in frames the face decides).
    float radius = r.Chance(0.8) ? r.Clamped(115.f, 14.f, 90.f, 140.f) : r.Uniform(65.f, 180.f);
    // The SMALL_IRIS set keeps 60..85. The wide mix draws anywhere in 60..140.
    if (on(TOLVANE_SYNTH_VARIETY_SMALL_IRIS, 0.55))
        radius =
            m == TOLVANE_SYNTH_VARIETY_SMALL_IRIS ? r.Uniform(60.f, 85.f) : r.Uniform(60.f, 140.f);
    // Comes after the small-iris draw, so a large lid overrides that radius.
    const bool large_lid = on(TOLVANE_SYNTH_VARIETY_LARGE_IRIS_LID, 0.12);
    if (large_lid) {
        radius = r.Uniform(120.f, 140.f);
        SetIfUnset(p.upper_lid, r.Uniform(0.3f, 0.5f));
    }
    const bool brow = on(TOLVANE_SYNTH_VARIETY_EYEBROW, 0.4);
    // The EYEBROW and OFF_CENTRE sets pin the radius regardless of the draws above. That leaves
    // room for the brow, or for the eye to move far from the centre.
    if (m == TOLVANE_SYNTH_VARIETY_EYEBROW) radius = r.Uniform(65.f, 100.f);
    if (m == TOLVANE_SYNTH_VARIETY_OFF_CENTRE) radius = r.Uniform(65.f, 115.f);
    if (brow) {
        v.brow_q = -r.Uniform(0.16f, 0.25f);
        v.brow_gain = r.Uniform(1.1f, 1.6f);
        v.ridge = r.Uniform(0.03f, 0.14f);
    }
    // The radius is drawn in frames as well, but only eye images use it here, because in frames
    // the face places the eye.
    if (!frame) {
        SetIfUnset(p.iris_radius, radius);
        // A caller-set radius decides the room, not the drawn one.
        radius = Unset(p.iris_radius) ? radius : p.iris_radius;
        const Room room = RoomFor(radius);
        if (m == TOLVANE_SYNTH_VARIETY_EYEBROW) {
            // Low enough in the image that the brow above it shows.
            const float brow_rise = -v.brow_q * radius / 0.086f;
            SetIfUnset(p.eye_y,
                       r.Uniform(std::min(room.y1, std::max(room.y0, 40.f + brow_rise)), room.y1));
            SetIfUnset(p.eye_x, Clamp(r.Normal(320.f, 50.f), room.x0, room.x1));
        } else if (m == TOLVANE_SYNTH_VARIETY_OFF_CENTRE) {
            // Towards a corner or a side: at least 40 % of the way from the centre to the edge.
            const float cx = 0.5f * (kW - 1.f), cy = 0.5f * (kH - 1.f);
            // Sign and size are drawn apart. |fx| >= 0.4 pushes x to a side, while fy may stay
            // near the centre row.
            const float fx = r.Uniform(0.4f, 1.f) * (r.Chance(0.5) ? 1.f : -1.f);
            const float fy = r.Uniform(0.f, 1.f) * (r.Chance(0.5) ? 1.f : -1.f);
            // Example: r = 115 and fx = 0.5 give 319.5 + 0.5 * (518 - 319.5) = 418.75.
            SetIfUnset(p.eye_x, cx + fx * (fx > 0 ? room.x1 - cx : cx - room.x0));
            SetIfUnset(p.eye_y, cy + fy * (fy > 0 ? room.y1 - cy : cy - room.y0));
        } else if (wide && r.Chance(0.45)) {
            SetIfUnset(p.eye_x, r.Uniform(room.x0, room.x1));
            SetIfUnset(p.eye_y, r.Uniform(room.y0, room.y1));
        }
    }

    // Pupil and lids.
    if (on(TOLVANE_SYNTH_VARIETY_SMALL_PUPIL, 0.5))
        SetIfUnset(p.pupil_ratio, m == TOLVANE_SYNTH_VARIETY_SMALL_PUPIL ? r.Uniform(0.15f, 0.25f)
                                                                         : r.Uniform(0.15f, 0.7f));
    // A lid set earlier by large_lid is kept, because SetIfUnset sees it as set.
    if (wide && r.Chance(0.35)) SetIfUnset(p.upper_lid, r.Uniform(0.f, 0.5f));
    if (wide && r.Chance(0.3)) SetIfUnset(p.lower_lid, r.Uniform(0.f, 0.3f));

    // Make-up and lashes.
    if (on(TOLVANE_SYNTH_VARIETY_MAKEUP, 0.3)) {
        // MAKEUP keeps strong make-up (0.55..1). The wide mix also allows light make-up.
        v.makeup = m == TOLVANE_SYNTH_VARIETY_MAKEUP ? r.Uniform(0.55f, 1.f) : r.Uniform(0.2f, 1.f);
        v.lash_density = r.Uniform(1.f, 1.6f);
        v.lash_dark = r.Uniform(4.f, 15.f);
        v.lash_length = r.Uniform(0.7f, 1.f);
    } else if (wide && r.Chance(0.3)) {
        v.lash_density = r.Uniform(0.8f, 1.6f);
        v.lash_dark = r.Uniform(4.f, 25.f);
        v.lash_length = r.Uniform(0.6f, 1.f);
    }

    // Iris against sclera.
    if (m == TOLVANE_SYNTH_VARIETY_LOW_CONTRAST)
        v.contrast = -r.Uniform(0.7f, 1.f);
    else if (wide && r.Chance(0.5))
        v.contrast = r.Uniform(-1.f, 1.f);

    // Camera: defocus, a smaller capture enlarged, JPEG, noise, fixed pattern.
    const bool soft = m == TOLVANE_SYNTH_VARIETY_SOFT;
    // SOFT draws focus 1..2.5, the wide mix 1.5..3.5. A caller-set focus_sigma is kept.
    if (soft || (wide && r.Chance(0.3)))
        SetIfUnset(p.focus_sigma, soft ? r.Uniform(1.f, 2.5f) : r.Uniform(1.5f, 3.5f));
    if (soft || (wide && r.Chance(0.35)))
        v.enlarge = soft ? r.Uniform(1.6f, 2.5f) : r.Uniform(1.1f, 2.5f);
    // Short-circuiting means SOFT draws only the 0.7 chance and WIDE only the 0.3 chance.
    if ((soft && r.Chance(0.7)) || (wide && r.Chance(0.3))) v.jpeg = r.Int(35, 90);
    if (soft || (wide && r.Chance(0.3))) SetIfUnset(p.noise, r.Uniform(2.5f, 8.f));
    if (soft || (wide && r.Chance(0.3))) v.fixed_pattern = r.Uniform(0.5f, 4.f);

    // Reflections.
    if (wide && r.Chance(0.3)) v.glint_shape = r.Int(1, 2);
    if (wide && r.Chance(0.25)) v.extra_glints = r.Int(1, 5);
    // Only when the caller left glints at -1.
    if (wide && r.Chance(0.2) && p.glints < 0) p.glints = r.Int(0, 4);
    if (on(TOLVANE_SYNTH_VARIETY_GLASSES, 0.25))
        v.glasses = DrawGlasses(r, seed, m == TOLVANE_SYNTH_VARIETY_GLASSES);

    // The real faces' look: bright skin under the illuminator, dark brows close to narrow eyes,
    // light from below.
    const bool bright = m == TOLVANE_SYNTH_VARIETY_BRIGHT_FACE;
    // Skin and exposure stay drawn only where the caller left them unset.
    if (bright || (wide && r.Chance(0.25))) {
        SetIfUnset(p.skin_level, r.Uniform(218.f, 250.f));
        SetIfUnset(p.exposure, r.Uniform(1.05f, 1.3f));
    }
    if (bright || (wide && r.Chance(0.3))) v.light_below = r.Uniform(bright ? 0.5f : 0.2f, 1.f);
    // BRIGHT_FACE overwrites any contrast and lash values drawn above. Lids set earlier, such as
    // by large_lid, are kept.
    if (bright) {
        v.contrast = -r.Uniform(0.3f, 0.8f);
        v.brow_q = -r.Uniform(0.14f, 0.2f);
        v.brow_gain = r.Uniform(1.3f, 1.7f);
        v.ridge = r.Uniform(0.05f, 0.14f);
        SetIfUnset(p.upper_lid, r.Uniform(0.3f, 0.45f));
        SetIfUnset(p.lower_lid, r.Uniform(0.15f, 0.28f));
        v.lash_density = r.Uniform(0.9f, 1.4f);
        v.lash_dark = r.Uniform(4.f, 20.f);
    }
    // Eye images skip this before on() runs, so they use no draw here.
    if (frame && on(TOLVANE_SYNTH_VARIETY_HAIR, 0.35))
        v.hair = m == TOLVANE_SYNTH_VARIETY_HAIR ? r.Uniform(0.6f, 1.f) : r.Uniform(0.2f, 1.f);
    return v;
}

// Uses its own Rng, made with the extra argument 1, so that frame draws sit apart from
// DrawVariety's draws.
void WidenFrameParams(uint64_t seed, int mode, TolvaneSynthFrameParams& p) {
    if (mode <= TOLVANE_SYNTH_VARIETY_STANDARD || mode >= TOLVANE_SYNTH_VARIETY_COUNT) return;
    Rng r = MakeRng(seed, Stream::kVariety, 1);
    const bool wide = mode == TOLVANE_SYNTH_VARIETY_WIDE;
    if (mode == TOLVANE_SYNTH_VARIETY_TILT)
        SetIfUnset(p.tilt_deg, r.Uniform(12.f, 20.f) * (r.Chance(0.5) ? 1.f : -1.f));
    else if (wide && r.Chance(0.4))
        SetIfUnset(p.tilt_deg, r.Uniform(-20.f, 20.f));
    if (mode == TOLVANE_SYNTH_VARIETY_OFF_CENTRE || (wide && r.Chance(0.4))) {
        // Anywhere with both eyes in the frame; the face itself may leave it.
        const float d = Unset(p.eye_distance) ? r.Uniform(1200.f, 2000.f) : p.eye_distance;
        SetIfUnset(p.eye_distance, d);
        // An unset tilt counts as level for the margins below.
        const float tilt = Unset(p.tilt_deg) ? 0.f : p.tilt_deg * 3.14159265f / 180.f;
        // Half-extents of the two eyes plus 0.12 d of face on each side. For d = 1600 at tilt 0,
        // hx = 992 and hy = 192, so x is drawn in 992..2288 and y in 192..1648.
        const float hx = 0.5f * d * std::fabs(std::cos(tilt)) + 0.12f * d;
        const float hy = 0.5f * d * std::fabs(std::sin(tilt)) + 0.12f * d;
        const float w = TOLVANE_SYNTH_FRAME_WIDTH, h = TOLVANE_SYNTH_FRAME_HEIGHT;
        // max() collapses the range to hx or hy when the face is wider than the frame, for example
        // hy = 1240 > 1840 - 1240.
        float x = r.Uniform(hx, std::max(hx, w - hx)), y = r.Uniform(hy, std::max(hy, h - hy));
        if (mode == TOLVANE_SYNTH_VARIETY_OFF_CENTRE) {
            // Pushed to a side or a corner.
            x = r.Chance(0.5) ? r.Uniform(hx, hx + 0.25f * (w - 2 * hx))
                              : r.Uniform(w - hx - 0.25f * (w - 2 * hx), w - hx);
            y = r.Chance(0.5) ? r.Uniform(hy, 0.35f * h) : r.Uniform(0.6f * h, h - hy);
        }
        SetIfUnset(p.centre_x, x);
        SetIfUnset(p.centre_y, y);
    }
}

// The brow is replaced only when a brow trait was drawn (brow_q < 0). Ridge and light_below are
// always copied, and 0 means none.
void ApplyToFace(const Variety& v, FaceGeometry& f) {
    if (v.brow_q < 0.f) {
        f.brow_q = v.brow_q;
        f.brow_thick *= v.brow_gain;
        // Darkness grows by the square root of the gain, capped at 1. A gain of 1.44 gives a
        // factor of 1.2.
        f.brow_dark = std::min(1.f, f.brow_dark * std::sqrt(v.brow_gain));
        f.brow_density *= v.brow_gain;
        f.brow_arch *= 0.6f;
    }
    f.ridge = v.ridge;
    f.light_below = v.light_below;
}

void ApplyToEye(const Variety& v, uint64_t eye_seed, EyeGeometry& g) {
    g.makeup = v.makeup;
    // A negative value leaves the standard lash draw in place.
    if (v.lash_density >= 0.f) g.lash_density = v.lash_density;
    if (v.lash_dark >= 0.f) g.lash_dark = v.lash_dark;
    if (v.lash_length >= 0.f) g.lash_length = v.lash_length;
    // Example: sclera 200, mean 100 and contrast -0.8 give gap 100 and target 31.2, so the change
    // is 68.8. The mean rises to about 148.2 and the sclera falls to about 179.4, leaving a gap of
    // 31.2. A gap already below 14 gives no change.
    if (v.contrast < 0.f) {
        // Close the gap between iris and sclera: mostly by a brighter iris.
        const float gap = g.sclera - g.look.mean;
        const float target = gap + (14.f - gap) * -v.contrast;
        const float change = std::max(0.f, gap - target);
        g.look.mean += 0.7f * change;
        g.sclera -= 0.3f * change;
    } else if (v.contrast > 0.f) {
        g.look.mean += (48.f - g.look.mean) * v.contrast;
        g.sclera += (228.f - g.sclera) * v.contrast;
    }
    // Seeded from eye_seed, so each eye gets its own glint draws.
    Rng r(Mix(eye_seed, static_cast<uint64_t>(Stream::kVariety), 3));
    const float rp = g.pupil_radius;
    // Every pupil glint shares one angle, as bars from one panel would.
    if (v.glint_shape == 1) {
        // Reflections of LED panels: bars rather than dots.
        const float angle = r.Uniform(0.f, 3.14159f);
        for (Glint& gl : g.glints) {
            gl.aspect = r.Uniform(0.25f, 0.6f);
            gl.angle = angle;
        }
    } else if (v.glint_shape == 2 && !g.glints.empty()) {
        // A ring of small LEDs around the lens: a ring of small glints in the pupil.
        const Glint first = g.glints.front();
        g.glints.clear();
        const int n = r.Int(6, 10);
        const float ring = r.Uniform(0.3f, 0.6f) * rp, turn = r.Uniform(0.f, 6.2832f);
        // The ring centre lies 30 % of the way from the pupil centre toward the first glint.
        const cv::Point2f c = g.pupil_centre + 0.3f * (first.centre - g.pupil_centre);
        for (int i = 0; i < n; ++i) {
            const float a = turn + 6.2832f * i / n;
            // The glint radius is capped at 0.12 of the pupil radius. For rp = 15 that cap is 1.8.
            g.glints.push_back(Glint{c + cv::Point2f(ring * std::cos(a), ring * std::sin(a)),
                                     std::min(r.Uniform(1.2f, 2.5f), 0.12f * rp),
                                     std::max(first.radiance, 900.f)});
        }
    }
    const float radius = g.IrisRadius();
    // Strays lie 0.2..1.4 iris radii from the iris centre, so they can land on the iris, the
    // sclera or the skin. They go to strays, not to the pupil glints.
    for (int i = 0; i < v.extra_glints; ++i) {
        const float a = r.Uniform(0.f, 6.2832f), d = radius * r.Uniform(0.2f, 1.4f);
        Glint gl{g.iris_centre + cv::Point2f(d * std::cos(a), d * std::sin(a)),
                 r.Uniform(1.5f, 5.f), r.Uniform(300.f, 1200.f)};
        if (r.Chance(0.4)) {
            gl.aspect = r.Uniform(0.2f, 0.6f);
            gl.angle = r.Uniform(0.f, 3.14159f);
        }
        g.strays.push_back(gl);
    }
}

void AddCaptureArtefacts(const Variety& v, uint64_t seed, cv::Mat& image) {
    // With none of the three artefacts, the image is returned untouched and no Rng is made.
    if (v.enlarge <= 1.01f && v.fixed_pattern <= 0.f && v.jpeg <= 0) return;
    Rng r(Mix(seed, static_cast<uint64_t>(Stream::kVariety), 2));
    // Without enlarging, grid shares image's pixels, as cv::Mat assignment shares data.
    cv::Mat grid = image;
    if (v.enlarge > 1.01f) {
        // Example: 640 x 480 at enlarge 2.5 becomes 256 x 192. Each side is kept at 8 or more.
        const cv::Size small(std::max(8, static_cast<int>(std::lround(image.cols / v.enlarge))),
                             std::max(8, static_cast<int>(std::lround(image.rows / v.enlarge))));
        cv::resize(image, grid, small, 0, 0, cv::INTER_AREA);
    }
    if (v.fixed_pattern > 0.f) {
        // The sensor's own pattern, on its pixel grid: a column offset and a weaker per-pixel
        // offset, the same in every capture of that sensor.
        cv::Mat f;
        // Works in float so that offsets may go negative. convertTo back to CV_8UC1 saturates to
        // 0..255.
        grid.convertTo(f, CV_32FC1);
        std::vector<float> column(f.cols);
        // One offset per column of the small grid, so after enlarging each spans about enlarge
        // image columns.
        for (float& c : column) c = r.Normal(0.f, v.fixed_pattern);
        cv::Mat pixel(f.size(), CV_32FC1);
        FillNoise(pixel, r);
        for (int y = 0; y < f.rows; ++y) {
            float* row = f.ptr<float>(y);
            const float* px = pixel.ptr<float>(y);
            for (int x = 0; x < f.cols; ++x) row[x] += column[x] + 0.5f * v.fixed_pattern * px[x];
        }
        f.convertTo(grid, CV_8UC1);
    }
    // The linear enlargement back to full size is what blurs an enlarged capture.
    if (grid.size() != image.size())
        cv::resize(grid, image, image.size(), 0, 0, cv::INTER_LINEAR);
    else
        image = grid;
    if (v.jpeg > 0) {
        std::vector<uint8_t> bytes;
        // An encode-decode round trip leaves JPEG's blocks and ringing in the image. Grayscale
        // decoding keeps it CV_8UC1.
        cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, v.jpeg});
        image = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    }
}

// An exact, case-sensitive match against kNames. Anything else returns -1.
int VarietyFromName(const std::string& name) {
    for (int i = 0; i < TOLVANE_SYNTH_VARIETY_COUNT; ++i)
        if (name == kNames[i]) return i;
    return -1;
}

// Out-of-range modes give "unknown" rather than reading past the table.
const char* VarietyName(int mode) {
    return mode >= 0 && mode < TOLVANE_SYNTH_VARIETY_COUNT ? kNames[mode] : "unknown";
}

}  // namespace synth
}  // namespace tolvane
