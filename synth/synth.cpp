// Eye images and frames: drawing a capture's parameters, placing the face and the eyes, and
// collecting the ground truth.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "eye_painter.h"
#include "face.h"
#include "field.h"
#include "glasses.h"
#include "hair.h"
#include "iris_texture.h"
#include "rng.h"
#include "sensor.h"
#include "variety.h"

namespace tolvane {
namespace synth {
namespace {

constexpr float kDeg = 3.14159265f / 180.f;

// Any value at or below half of kAuto counts as auto, not only kAuto itself.
bool IsAuto(float v) { return v <= kAuto * 0.5f; }

// A value the caller gave, kept within [lo, hi] so that no input can break the geometry; the
// drawn one when the caller left it (or gave something that is not a number).
float Pick(float given, float drawn, float lo, float hi) {
    if (IsAuto(given) || !std::isfinite(given)) return drawn;
    return Clamp(given, lo, hi);
}

// Person-level looks that stay the same between captures.
struct PersonStyle {
    float lash_density, lash_length, lash_dark, sclera_ratio, crease, sheen, iris_to_distance;
};

// Seeded only by identity, so every capture and both eyes of a person get the same style, and
// repeat calls return equal values.
PersonStyle StyleOf(uint32_t identity) {
    Rng rng = MakeRng(identity, Stream::kAppearance, 99);
    PersonStyle s;
    s.lash_density = rng.Uniform(0.45f, 1.f);
    s.lash_length = rng.Uniform(0.45f, 0.8f);
    s.lash_dark = rng.Uniform(18.f, 55.f);
    s.sclera_ratio = rng.Uniform(0.88f, 1.08f);
    s.crease = rng.Uniform(0.12f, 0.32f);
    // Ratio of iris radius to eye distance: radius 115 at 0.093 gives a distance of about 1237
    // pixels.
    s.iris_to_distance = rng.Uniform(0.086f, 0.1f);
    s.sheen = rng.Uniform(0.f, 0.12f);
    return s;
}

float DrawRadius(Rng& rng) {
    // 80% of radii fall near 115 pixels (sd 14, clamped to 90..140); the rest spread uniformly
    // over 65..180.
    return rng.Chance(0.8) ? rng.Clamped(115.f, 14.f, 90.f, 140.f) : rng.Uniform(65.f, 180.f);
}

float DrawRotation(Rng& rng) {
    // 85% of rotations are small (sd 2.2 degrees within ±5); the rest are 5..8 degrees with a
    // random sign. Degrees, converted by the caller.
    if (rng.Chance(0.85)) return rng.Clamped(0.f, 2.2f, -5.f, 5.f);
    return (rng.Chance(0.5) ? 1.f : -1.f) * rng.Uniform(5.f, 8.f);
}

// Every drawn value is evaluated as Pick's argument whether or not the caller gave one, so the
// draw order stays fixed and setting one parameter never shifts the others.
Sensor DrawSensor(const TolvaneSynthParams& p, Rng& rng, uint64_t seed) {
    Sensor s;
    // Focus mix: 50% sharp (0..0.8), 35% 0.8..1.8, 15% 1.8..2.5.
    const double f = rng.Uniform();
    s.focus = Pick(p.focus_sigma,
                   f < 0.5 ? rng.Uniform(0.f, 0.8f)
                           : (f < 0.85 ? rng.Uniform(0.8f, 1.8f) : rng.Uniform(1.8f, 2.5f)),
                   0.f, 10.f);
    // A quarter of captures get a streak of 1..6 pixels; 0 elsewhere, which Capture skips because
    // it is below 1.
    s.motion = Pick(p.motion_blur, rng.Chance(0.25) ? rng.Uniform(1.f, 6.f) : 0.f, 0.f, 30.f);
    s.motion_angle = rng.Uniform(0.f, 3.14159f);
    s.noise = Pick(p.noise, rng.Uniform(1.f, 4.5f), 0.f, 50.f);
    // A drawn exposure includes the sensor's gain, which amplifies the noise as well.
    const float gain = rng.Uniform(0.85f, 1.2f);
    s.exposure = Pick(p.exposure, rng.Clamped(1.f, 0.11f, 0.75f, 1.28f), 0.f, 4.f);
    // Only when the exposure is drawn is the noise, whether given or drawn, multiplied by the
    // gain; the gain is drawn either way to keep the stream aligned.
    if (IsAuto(p.exposure) || !std::isfinite(p.exposure)) s.noise *= gain;
    s.vignetting = Pick(p.vignetting, rng.Uniform(0.f, 0.35f), 0.f, 1.f);
    s.seed = seed;
    return s;
}

// Draws one eye's placement and looks. centre is its frame position, radius and roll given.
EyeGeometry DrawEye(const TolvaneSynthParams& p, Rng& rng, uint32_t identity, int eye,
                    cv::Point2f centre, float radius, float roll, float distance, float skin,
                    float blur_sigma, uint64_t seed) {
    const PersonStyle style = StyleOf(identity);
    EyeGeometry g;
    g.seed = seed;
    g.iris_centre = centre;
    const float aspect = Pick(p.iris_aspect, rng.Uniform(0.95f, 1.f), 0.5f, 1.f);
    // The mean semi-axis stays the radius; the ellipse is squeezed along a random direction.
    g.iris_a = 2.f * radius / (1.f + aspect);
    g.iris_b = g.iris_a * aspect;
    g.iris_angle = rng.Uniform(0.f, 3.14159f);
    float ratio = Pick(p.pupil_ratio, rng.Clamped(0.42f, 0.1f, 0.2f, 0.7f), 0.05f, 0.9f);
    ratio = Clamp(ratio, 0.05f, 0.9f);
    float rp = ratio * radius;
    // Only a drawn ratio has its pixel radius held to 21..80: radius 180 with ratio 0.6 gives 108,
    // which becomes 80.
    if (IsAuto(p.pupil_ratio)) rp = Clamp(rp, 21.f, 80.f);
    g.pupil_radius = rp;
    const float off = rng.Uniform(0.f, 0.08f), dir = rng.Uniform(0.f, 6.2832f);
    float pdx = Pick(p.pupil_dx, off * std::cos(dir), -0.5f, 0.5f),
          pdy = Pick(p.pupil_dy, off * std::sin(dir), -0.5f, 0.5f);
    // Keep the pupil inside the limbus.
    const float room = std::max(0.f, g.iris_b - rp - 3.f) / radius;
    const float len = std::sqrt(pdx * pdx + pdy * pdy);
    // A longer offset is scaled down to that length with its direction kept; a zero offset is left
    // alone.
    if (len > room && len > 0.f) {
        pdx *= room / len;
        pdy *= room / len;
    }
    g.pupil_centre = centre + cv::Point2f(pdx * radius, pdy * radius);
    g.roll = roll;
    g.nasal = eye == 0 ? -1.f : 1.f;
    g.width = distance * rng.Uniform(0.43f, 0.5f);
    // The iris sits 8% of the radius away from the nasal side, plus normal jitter of 12% of the
    // radius.
    g.shift = -g.nasal * 0.08f * radius + rng.Normal(0.f, 0.12f * radius);
    const bool closed =
        IsAuto(p.upper_lid) ? rng.Chance(Clamp(p.closed_chance, 0.f, 1.f)) : p.upper_lid >= 1.f;
    g.closed = closed;
    // Both lid values are drawn even when given or closed, so later draws do not move.
    const float up_draw = rng.Chance(0.75) ? rng.Uniform(0.05f, 0.3f) : rng.Uniform(0.f, 0.45f);
    g.upper = closed ? 1.f : Clamp(Pick(p.upper_lid, up_draw, 0.f, 0.95f), 0.f, 0.95f);
    const float lo_draw = rng.Chance(0.7) ? rng.Uniform(0.f, 0.12f) : rng.Uniform(0.f, 0.25f);
    g.lower = Clamp(Pick(p.lower_lid, lo_draw, 0.f, 0.6f), 0.f, 0.6f);
    // An open eye's lids cover at most 0.95 of the diameter together: upper 0.8 with lower 0.3
    // becomes lower 0.15.
    if (g.upper + g.lower > 0.95f && !closed) g.lower = std::max(0.f, 0.95f - g.upper);
    g.rotation = Pick(p.rotation_deg, DrawRotation(rng), -180.f, 180.f) * kDeg;
    g.skin = skin;
    g.pupil = rng.Uniform(3.f, 28.f);
    g.lash_density = Clamp(
        Pick(p.lash_density, style.lash_density + rng.Normal(0.f, 0.08f), 0.f, 1.f), 0.f, 1.f);
    g.lash_length = style.lash_length;
    g.lash_dark = style.lash_dark;
    g.crease = style.crease;
    g.sheen = style.sheen;
    g.look = LookOfIris(identity, eye);
    g.look.mean = Pick(p.iris_mean, g.look.mean, 0.f, 255.f);
    // In near infrared the sclera stays clearly brighter than the iris.
    g.sclera = Clamp(std::max(skin * style.sclera_ratio, g.look.mean + 55.f) + rng.Normal(0.f, 5.f),
                     170.f, 230.f);
    g.texture = IrisTexture(identity, eye);
    // Drawn glint counts: 25% one, 45% two (0.75 * 0.6), 30% three or four.
    const int glints =
        p.glints >= 0 ? p.glints : (rng.Chance(0.25) ? 1 : (rng.Chance(0.6) ? 2 : rng.Int(3, 4)));
    // Glint positions and stray glints use their own stream from the eye seed, apart from rng.
    Rng glint_rng(Mix(seed, static_cast<uint64_t>(Stream::kGlints)));
    PlaceGlints(g, glints, blur_sigma, glint_rng);
    const int strays =
        p.stray_glints >= 0 ? std::min(p.stray_glints, 10) : (rng.Chance(0.2) ? rng.Int(1, 2) : 0);
    for (int i = 0; i < strays; ++i) {
        // Strays lie 0.6..2.5 radii from the iris centre in any direction.
        const float a = glint_rng.Uniform(0.f, 6.2832f), d = radius * glint_rng.Uniform(0.6f, 2.5f);
        g.strays.push_back(Glint{centre + cv::Point2f(d * std::cos(a), d * std::sin(a)),
                                 glint_rng.Uniform(1.5f, 5.f), glint_rng.Uniform(300.f, 900.f)});
    }
    // Upper bound is inclusive: 0..7.
    g.tear_glints = rng.Int(0, 7);
    return g;
}

// Truth of a painted eye, in the pixels of an image whose pixel (0, 0) is frame position origin.
EyeTruth TruthOf(const EyeGeometry& g, cv::Point2f origin, uint32_t identity, int eye) {
    EyeTruth t;
    t.has_eye = true;
    t.closed = g.closed;
    t.identity = identity;
    t.eye = eye;
    // Geometry lives in frame coordinates; subtracting origin gives pixels of the rendered image.
    // Angles go back to degrees.
    const cv::Point2f ic = g.iris_centre - origin, pc = g.pupil_centre - origin;
    const float r = g.IrisRadius();
    t.pupil = Circle{pc.x, pc.y, g.pupil_radius};
    t.iris = Circle{ic.x, ic.y, r};
    t.iris_ellipse = Ellipse{ic.x, ic.y, g.iris_a, g.iris_b, g.iris_angle / kDeg};
    t.iris_box = Box{ic.x - r, ic.y - r, 2.f * r, 2.f * r};
    t.eye_width = g.width;
    // The box is centred on the iris centre, not on the lid opening.
    t.eye_box = Box{ic.x - 0.5f * g.width, ic.y - 0.5f * g.width, g.width, g.width};
    t.rotation_deg = g.rotation / kDeg;
    t.roll_deg = g.roll / kDeg;
    t.pupil_ratio = g.PupilRatio();
    t.upper_lid = g.closed ? 1.f : g.upper;
    t.lower_lid = g.lower;
    return t;
}

// In a negative eye image g is default-constructed, so contrast and lash_density come from its
// defaults.
TraitTruth TraitsOf(const Variety& v, const FaceGeometry& face, const EyeGeometry& g) {
    TraitTruth t;
    t.variety = v.mode;
    t.brow_q = face.brow_q;
    t.contrast = g.sclera - g.look.mean;
    t.makeup = g.makeup;
    t.lash_density = g.lash_density;
    t.enlarge = v.enlarge;
    t.jpeg = v.jpeg;
    t.fixed_pattern = v.fixed_pattern;
    t.glint_shape = v.glint_shape;
    t.glasses = v.glasses.on;
    t.hair = v.hair;
    t.light_below = face.light_below;
    t.skin = face.skin;
    return t;
}

// Measures what the final pixels show: the iris ring's mean grey and the glints in the pupil.
void Measure(const cv::Mat& image, const EyeGeometry& g, cv::Point2f origin,
             const std::vector<Glint>& glints, const cv::Mat& visible, const cv::Mat& pupil,
             const cv::Mat& reflection, EyeTruth& t) {
    // Search square: the larger semi-axis plus a 2-pixel margin, clipped to the image. A square
    // wholly outside leaves iris_mean and glints_in_pupil as they were.
    const float r = std::max(g.iris_a, g.iris_b) + 2.f;
    cv::Rect box(static_cast<int>(std::floor(t.iris.x - r)),
                 static_cast<int>(std::floor(t.iris.y - r)), static_cast<int>(2 * r) + 2,
                 static_cast<int>(2 * r) + 2);
    box &= cv::Rect(0, 0, image.cols, image.rows);
    if (box.area() <= 0) return;
    double sum = 0;
    long n = 0;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
            if (visible.at<uint8_t>(y, x) && !pupil.at<uint8_t>(y, x) &&
                !reflection.at<uint8_t>(y, x)) {
                sum += image.at<uint8_t>(y, x);
                ++n;
            }
    // 0 when no iris pixel is visible, as with closed lids.
    t.iris_mean = n ? static_cast<float>(sum / n) : 0.f;
    // Glints in the pupil: painted LED glints that show bright inside the visible pupil.
    int count = 0;
    // A glint counts when any pixel within radius + 1 of its centre is in both the pupil and
    // reflection masks and is brighter than 200 after capture, so blur or low exposure can hide
    // it.
    for (const Glint& gl : glints) {
        const cv::Point2f c = gl.centre - origin;
        const int reach = static_cast<int>(gl.radius) + 1;
        bool seen = false;
        for (int y = static_cast<int>(c.y) - reach; y <= static_cast<int>(c.y) + reach && !seen;
             ++y)
            for (int x = static_cast<int>(c.x) - reach; x <= static_cast<int>(c.x) + reach && !seen;
                 ++x)
                seen = x >= 0 && y >= 0 && x < image.cols && y < image.rows &&
                       pupil.at<uint8_t>(y, x) && reflection.at<uint8_t>(y, x) &&
                       image.at<uint8_t>(y, x) > 200;
        count += seen ? 1 : 0;
    }
    t.glints_in_pupil = count;
}

// Visible pixels of the iris disc left in the mask, as a share of the disc.
float VisibleShare(const cv::Mat& visible, const EyeGeometry& g) {
    const double disc = 3.14159265 * g.iris_a * g.iris_b;
    // Counts the whole mask, so it only fits a mask holding this one eye; the share is capped at
    // 1.
    return disc > 0 ? static_cast<float>(std::min(1.0, cv::countNonZero(visible) / disc)) : 0.f;
}

// In a frame of a widened variety both eyes share the pupil size and lid positions drawn for it,
// where the caller left the second eye's to be drawn.
void ShareEyeFields(const TolvaneSynthParams& from, TolvaneSynthParams& to) {
    // Copies only the fields the second eye left auto; glints uses -1 as auto. The variety is
    // always copied.
    for (float TolvaneSynthParams::*f :
         {&TolvaneSynthParams::pupil_ratio, &TolvaneSynthParams::upper_lid,
          &TolvaneSynthParams::lower_lid, &TolvaneSynthParams::focus_sigma,
          &TolvaneSynthParams::noise})
        if (IsAuto(to.*f)) to.*f = from.*f;
    if (to.glints < 0) to.glints = from.glints;
    to.variety = from.variety;
}

}  // namespace

// Both constructors fill their base through the C default functions below, so C and C++ callers
// start from the same values.
CaptureParams::CaptureParams() : TolvaneSynthParams() { tolvane_synth_default_params(this); }

FrameParams::FrameParams() : TolvaneSynthFrameParams() { tolvane_synth_default_frame_params(this); }

namespace {

// Where the eye window lies in a camera frame (for vignetting) and where the eye lies in it:
// writes the window's origin and the eye's place in the window.
void PlaceEyeWindow(Rng& rng, const CaptureParams& params, const CaptureParams& given,
                    const Variety& variety, int eye, float distance, float radius, float roll,
                    cv::Point2f& origin, cv::Point2f& at) {
    // The window's origin is drawn so that the whole window fits inside the frame.
    origin = cv::Point2f(rng.Uniform(0.f, kFrameWidth - kEyeWidth),
                         rng.Uniform(0.f, kFrameHeight - kEyeHeight));
    // 72% of eyes land near the window centre (sd 22 and 18 pixels); the rest fall anywhere in it.
    at = rng.Chance(0.72)
             ? cv::Point2f(rng.Normal(320.f, 22.f), rng.Normal(240.f, 18.f))
             : cv::Point2f(rng.Uniform(0.f, kEyeWidth - 1.f), rng.Uniform(0.f, kEyeHeight - 1.f));
    // The person's other eye lies an eye distance away; a window near the frame's border can
    // show it. Such windows are pulled towards the eye's side so that only one eye is seen.
    const float side = eye == 0 ? -1.f : 1.f;  // where the other eye lies along the eye line
    // Margin kept around the other eye: a quarter of the eye distance plus 0.3 radii, e.g. 600 and
    // 65 give 169.5.
    const float reach = 0.5f * 0.5f * distance + 0.3f * radius;
    auto keep_other_eye_out = [&](float x) {
        const float other_x = x + side * distance * std::cos(roll);
        // Eye 0, distance 600, roll 0, x 500: the other eye's edge at -100 + 169.5 = 69.5 lies
        // inside, so x moves to 430.5.
        if (side < 0.f && other_x + reach > 0.f) x -= other_x + reach;
        if (side > 0.f && other_x - reach < kEyeWidth - 1.f)
            x += kEyeWidth - 1.f - (other_x - reach);
        // The final clamp keeps the eye in the window and can undo part of the push.
        return Clamp(x, 0.f, kEyeWidth - 1.f);
    };
    at.x = keep_other_eye_out(at.x);
    // A given eye_x overrides and may lie outside the window, from -320 to 960.
    at.x = Pick(params.eye_x, at.x, -320.f, 960.f);
    // A place the variety chose is kept clear of the other eye as well; the caller's is not.
    if (variety.mode != TOLVANE_SYNTH_VARIETY_STANDARD && IsAuto(given.eye_x))
        at.x = keep_other_eye_out(at.x);
    at.y = Pick(params.eye_y, at.y, -240.f, 720.f);
}

// For a window without an eye: the face somewhere on or beside it, with both eyes out of view.
void PlaceFaceAwayFromWindow(Rng& rng, cv::Point2f origin, float distance, float roll,
                             FaceGeometry& face) {
    // One window in ten has no face at all.
    face.present = !rng.Chance(0.1);
    // Up to 40 tries; when none clears both eyes, the last placement is kept.
    for (int i = 0; i < 40; ++i) {
        const float p = rng.Uniform(-1.4f, 1.4f), q = rng.Uniform(-0.9f, 1.3f);
        const cv::Point2f centre = origin + cv::Point2f(320.f, 240.f);
        // The offset (p, q), in eye distances, is turned by the roll before being taken from the
        // window centre.
        const cv::Point2f e =
            centre - cv::Point2f(p * distance * std::cos(roll) + q * distance * std::sin(roll),
                                 -p * distance * std::sin(roll) + q * distance * std::cos(roll));
        face.mid = e;
        bool clear = true;
        for (int k = 0; k < 2; ++k) {
            const cv::Point2f c = face.EyeCentre(k) - origin;
            const float m = 0.3f * distance;
            // An eye counts as seen when its centre lies within 0.3 eye distances of the window.
            if (c.x > -m && c.x < kEyeWidth + m && c.y > -m && c.y < kEyeHeight + m) clear = false;
        }
        if (clear) break;
    }
}

}  // namespace

EyeSample RenderEye(uint64_t seed, uint32_t identity, int eye, const CaptureParams& given) {
    // Any eye other than 0 becomes 1.
    eye = eye == 0 ? 0 : 1;
    // params is the working copy passed to DrawVariety; given keeps the caller's own values for
    // PlaceEyeWindow's check.
    CaptureParams params = given;
    const Variety variety = DrawVariety(seed, false, params);
    Rng rng = MakeRng(seed, Stream::kCapture);
    const Sensor sensor = DrawSensor(params, rng, seed);
    const float radius = Pick(params.iris_radius, DrawRadius(rng), 20.f, 400.f);
    const float roll =
        Pick(params.roll_deg, rng.Clamped(0.f, 3.f, -10.f, 10.f), -45.f, 45.f) * kDeg;
    const PersonStyle style = StyleOf(identity);
    // Radius 115 with ratio 0.093 gives about 1237 pixels, varied by ±3%.
    const float distance = radius / style.iris_to_distance * rng.Uniform(0.97f, 1.03f);
    FaceGeometry face = DrawFace(identity, rng, distance);
    face.tilt = roll;
    face.skin = Pick(params.skin_level, face.skin, 20.f, 255.f);
    ApplyToFace(variety, face);

    cv::Point2f origin, at;
    PlaceEyeWindow(rng, params, given, variety, eye, distance, radius, roll, origin, at);
    // Only exactly 1 makes a negative image.
    const bool negative = params.negative == 1;
    const cv::Point2f eye_pos = origin + at;
    if (negative) {
        PlaceFaceAwayFromWindow(rng, origin, distance, roll, face);
    } else {
        const float s = eye == 0 ? 0.5f : -0.5f;
        // The face's midpoint lies half an eye distance from the eye along the rolled eye line;
        // for eye 0 that is towards smaller x.
        face.mid =
            eye_pos - cv::Point2f(s * distance * std::cos(roll), -s * distance * std::sin(roll));
    }

    // The scene is only the eye window; origin places it in the frame for the face, the other eye
    // and vignetting.
    cv::Mat scene(kEyeHeight, kEyeWidth, CV_32FC1);
    PaintFace(scene, origin, face);
    EyeMasks masks;
    masks.visible = cv::Mat::zeros(scene.size(), CV_8UC1);
    masks.pupil = cv::Mat::zeros(scene.size(), CV_8UC1);
    masks.reflection = cv::Mat::zeros(scene.size(), CV_8UC1);
    EyeSample out;
    EyeGeometry g;
    float visible = 0.f;
    // Combined blur sigma: a streak of length L adds variance L² / 12, so focus 1 and motion 6
    // give sqrt(1 + 3) = 2.
    const float blur =
        std::sqrt(sensor.focus * sensor.focus + sensor.motion * sensor.motion / 12.f);
    if (!negative) {
        g = DrawEye(params, rng, identity, eye, eye_pos, radius, roll, distance, face.skin, blur,
                    seed);
        ApplyToEye(variety, seed, g);
        visible = PaintEye(scene, origin, g, &masks);
        out.truth = TruthOf(g, origin, identity, eye);
    } else {
        out.truth.identity = identity;
        out.truth.eye = eye;
    }
    PaintGlasses(scene, origin, face, variety.glasses, masks.visible, masks.reflection);
    // With glasses on, the share is recounted from the mask after the lenses and frame have
    // covered parts of it.
    if (variety.glasses.on && !negative) visible = VisibleShare(masks.visible, g);
    // Capture blurs the scene in place; the scene is not used after this.
    out.image = Capture(scene, origin, sensor);
    AddCaptureArtefacts(variety, seed, out.image);
    out.truth.traits = TraitsOf(variety, face, g);
    out.truth.focus_sigma = sensor.focus;
    out.truth.visible_share = visible;
    // Measured on the final 8-bit image, so noise, blur and artefacts affect iris_mean and the
    // glint count.
    if (!negative)
        Measure(out.image, g, origin, masks.glints, masks.visible, masks.pupil, masks.reflection,
                out.truth);
    out.truth.visible_mask = masks.visible;
    out.truth.pupil_mask = masks.pupil;
    out.truth.reflection_mask = masks.reflection;
    return out;
}

FrameSample RenderFrame(uint64_t seed, uint32_t identity, const FrameParams& given,
                        bool with_masks) {
    FrameParams params = given;
    // The mode is read before widening, which may change the params.
    const int mode = params.eye[0].variety;
    WidenFrameParams(seed, mode, params);
    const Variety variety = DrawVariety(seed, true, params.eye[0]);
    if (variety.mode != TOLVANE_SYNTH_VARIETY_STANDARD)
        ShareEyeFields(params.eye[0], params.eye[1]);
    Rng rng = MakeRng(seed, Stream::kFrame);
    // The sensor draws only from eye[0]'s params; eye[1]'s focus, noise and exposure take no part
    // here.
    const Sensor sensor = DrawSensor(params.eye[0], rng, seed);
    // person 1 forces a face and 0 forbids one; any other value gives a face 95% of the time, and
    // the chance is drawn only then.
    const bool person = params.person == 1 || (params.person != 0 && !rng.Chance(0.05));
    const float distance = Pick(params.eye_distance, rng.Uniform(1200.f, 2000.f), 200.f, 5000.f);
    const float tilt =
        Pick(params.tilt_deg, rng.Clamped(0.f, 4.f, -10.f, 10.f), -45.f, 45.f) * kDeg;
    FaceGeometry face = DrawFace(identity, rng, distance);
    face.tilt = tilt;
    face.present = person;
    face.skin = Pick(params.eye[0].skin_level, face.skin, 20.f, 255.f);
    ApplyToFace(variety, face);
    // Face midpoint near the frame centre, slightly above the middle (sd 140 and 110 pixels).
    cv::Point2f mid(rng.Normal(0.5f * kFrameWidth, 140.f), rng.Normal(0.47f * kFrameHeight, 110.f));
    const PersonStyle style = StyleOf(identity);
    // Distance 1600 at ratio 0.093 gives 148.8, kept within 65..180.
    const float radius = Clamp(distance * style.iris_to_distance, 65.f, 180.f);
    if (IsAuto(params.centre_x) && rng.Chance(Clamp(params.out_chance, 0.f, 1.f))) {
        // One eye beyond a side of the frame.
        const bool left = rng.Chance(0.5);
        const float half = 0.5f * distance * std::cos(tilt);
        // mid.x lies half the tilted eye distance inside from a point 0.2..1.5 radii beyond the
        // chosen edge.
        mid.x = left ? -rng.Uniform(0.2f, 1.5f) * radius + half
                     : kFrameWidth + rng.Uniform(0.2f, 1.5f) * radius - half;
    }
    mid.x = Pick(params.centre_x, mid.x, -5000.f, 8000.f);
    mid.y = Pick(params.centre_y, mid.y, -5000.f, 7000.f);
    face.mid = mid;

    FrameSample out;
    out.truth.has_person = person;
    out.truth.identity = identity;
    out.truth.tilt_deg = tilt / kDeg;
    out.truth.eye_distance = distance;
    cv::Mat scene(kFrameHeight, kFrameWidth, CV_32FC1);
    const cv::Point2f origin(0.f, 0.f);
    PaintFace(scene, origin, face);
    EyeMasks masks;
    cv::Mat visible = cv::Mat::zeros(scene.size(), CV_8UC1);
    cv::Mat pupil = cv::Mat::zeros(scene.size(), CV_8UC1);
    cv::Mat reflection = cv::Mat::zeros(scene.size(), CV_8UC1);
    // cv::Mat copies share pixel data, so PaintEye's writes through masks also land in visible,
    // pupil and reflection.
    masks.visible = visible;
    masks.pupil = pupil;
    masks.reflection = reflection;
    EyeGeometry geoms[2];
    std::vector<Glint> eye_glints[2];
    const float blur =
        std::sqrt(sensor.focus * sensor.focus + sensor.motion * sensor.motion / 12.f);
    for (int e = 0; e < 2 && person; ++e) {
        // Each eye gets its own stream (extra 10 + e), so eye 1's draws do not depend on eye 0's.
        Rng eye_rng = MakeRng(seed, Stream::kCapture, 10 + e);
        const float r = radius * eye_rng.Uniform(0.98f, 1.02f);
        const uint64_t eye_seed = Mix(seed, 0xE7Eull, e);
        geoms[e] = DrawEye(params.eye[e], eye_rng, identity, e, face.EyeCentre(e), r, tilt,
                           distance, face.skin, blur, eye_seed);
        ApplyToEye(variety, eye_seed, geoms[e]);
        // Cleared so that each eye keeps only the glints it painted.
        masks.glints.clear();
        const float vis = PaintEye(scene, origin, geoms[e], &masks);
        eye_glints[e] = masks.glints;
        out.truth.eyes[e] = TruthOf(geoms[e], origin, identity, e);
        const cv::Point2f c = face.EyeCentre(e);
        // has_eye depends only on the centre being inside the frame; a partly cut eye still
        // counts.
        out.truth.eyes[e].has_eye = c.x >= 0 && c.y >= 0 && c.x < kFrameWidth && c.y < kFrameHeight;
        out.truth.eyes[e].visible_share = vis;
        out.truth.eyes[e].focus_sigma = sensor.focus;
    }
    // Hair and glasses are painted after both eyes, so they cover them and clear the visible mask
    // where they do.
    PaintHair(scene, origin, face, variety.hair,
              Mix(seed, static_cast<uint64_t>(Stream::kVariety), 4), visible);
    PaintGlasses(scene, origin, face, variety.glasses, visible, reflection);
    out.image = Capture(scene, origin, sensor);
    AddCaptureArtefacts(variety, seed, out.image);
    for (int e = 0; e < 2 && person; ++e)
        out.truth.eyes[e].traits = TraitsOf(variety, face, geoms[e]);
    for (int e = 0; e < 2 && person; ++e)
        Measure(out.image, geoms[e], origin, eye_glints[e], visible, pupil, reflection,
                out.truth.eyes[e]);
    // Without masks the truth's masks stay empty; Measure has already used the local ones.
    if (with_masks) {
        out.truth.visible_mask = visible;
        out.truth.pupil_mask = pupil;
        out.truth.reflection_mask = reflection;
    }
    return out;
}

}  // namespace synth
}  // namespace tolvane

extern "C" int tolvane_synth_default_params(TolvaneSynthParams* p) {
    // A null pointer returns -1 and writes nothing; otherwise the whole struct is overwritten and
    // 0 is returned.
    if (!p) return -1;
    const float a = TOLVANE_SYNTH_AUTO;
    *p = TolvaneSynthParams{a, a, a, a, a, a, a, a, a,  a,  a, 0.04f,
                            a, a, a, a, a, a, a, a, -1, -1, 0, TOLVANE_SYNTH_VARIETY_STANDARD};
    return 0;
}

extern "C" int tolvane_synth_default_frame_params(TolvaneSynthFrameParams* p) {
    if (!p) return -1;
    // person -1 leaves the face's presence to be drawn.
    p->person = -1;
    p->eye_distance = p->tilt_deg = p->centre_x = p->centre_y = TOLVANE_SYNTH_AUTO;
    p->out_chance = 0.08f;
    tolvane_synth_default_params(&p->eye[0]);
    tolvane_synth_default_params(&p->eye[1]);
    return 0;
}
