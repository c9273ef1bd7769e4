// One eye painted over skin: lids, lashes, sclera, the textured iris, the pupil and the
// reflections, with the exact masks of what is visible.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "iris_texture.h"
#include "rng.h"

namespace tolvane {
namespace synth {

struct Glint {
    cv::Point2f centre;  // frame position
    float radius;        // pixels of the saturated core
    float radiance;      // grey before clipping; far above 255 for LED reflections
    float aspect = 1.f;  // below 1: a bar radius / aspect long along angle (an LED panel)
    float angle = 0.f;   // radians, counter-clockwise on screen
};

// Everything that places and styles one eye, in frame pixels and radians.
struct EyeGeometry {
    cv::Point2f iris_centre;
    float iris_a = 100, iris_b = 100, iris_angle = 0;  // limbus semi-axes, a along iris_angle
    cv::Point2f pupil_centre;
    float pupil_radius = 40;
    float roll = 0;                     // lid tilt, counter-clockwise on screen
    float width = 450;                  // corner-to-corner width of the lid opening
    float shift = 0;                    // fissure middle minus iris centre along the eye axis
    float nasal = 1;                    // +1: the inner corner lies on the positive eye axis side
    float upper = 0.1f, lower = 0.05f;  // lid cover of the iris diameter
    bool closed = false;
    float rotation = 0;  // iris texture rotation, counter-clockwise
    float skin = 190;    // skin grey near the eye before exposure
    float sclera = 190, pupil = 15;
    float lash_density = 0.6f, lash_dark = 40, lash_length = 0.5f;
    float crease = 0.15f;  // darkness of the upper-lid crease
    float sheen = 0.05f;   // brightening of the lid bulges by the LED light
    float makeup = 0.f;    // darkness of eye liner and lid shadow, 0 none .. 1
    IrisLook look{100, 15, 0.3f};
    cv::Mat texture;            // IrisTexture of the identity
    std::vector<Glint> glints;  // inside the pupil, placed by PlaceGlints
    std::vector<Glint> strays;  // anywhere
    int tear_glints = 0;
    uint64_t seed = 0;  // lashes, vessels, tear film

    float IrisRadius() const { return 0.5f * (iris_a + iris_b); }
    float PupilRatio() const { return pupil_radius / IrisRadius(); }
};

// Canvas-sized masks, 0 or 255 (any may be empty: not wanted).
struct EyeMasks {
    cv::Mat visible, pupil, reflection;
    std::vector<Glint> glints;  // the pupil's LED glints where they were painted
};

// Lid line heights at the iris centre, relative to it along the eye's down axis.
struct LidLines {
    float upper_v, lower_v;
};

// Where the LED reflections fall: count glints near the pupil centre, clear of the lids, each
// bright enough to stay saturated after a blur of blur_sigma. Appends to g.glints.
void PlaceGlints(EyeGeometry& g, int count, float blur_sigma, Rng& rng);

// Paints the eye into canvas (CV_32FC1; canvas pixel (0, 0) is frame position origin) and
// marks the masks; returns the fraction of the iris disc left visible.
float PaintEye(cv::Mat& canvas, cv::Point2f origin, const EyeGeometry& g, EyeMasks* masks);

}  // namespace synth
}  // namespace tolvane
