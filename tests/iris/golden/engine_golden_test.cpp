// The whole engine, networks included, on a fixed set of seeded synthetic eyes: every image gives
// a template, the pupil and iris the engine traces lie close to the drawn ones, and the scores
// separate the same eye from other eyes at the match threshold.
//
// The limits leave room for what may change without the engine getting worse (rounding in the
// localisation, networks retrained to the same accuracy) and none for a broken step or network.
// What the engine gives today is in brackets.
//  - Templates: at least 19 of the 20 usable captures give one [20]; a retrained network may
//    lose one eye of twenty without being worse overall.
//  - Circles (fitted to the traced contours): pupil centre and radius within 3 pixels, iris
//    centre and radius within 6 pixels, on at least 18 of the 20 eyes [19: worst pupil 2.6,
//    worst iris 5.9 among them; one pupil 14.4 off]. A broken step or network puts circles
//    tens of pixels off, or none at all, on most eyes.
//  - Scores, against the match threshold 0.6 that users rely on: every impostor pair below it
//    [180 pairs, highest 0.569]; at least 8 of the 10 genuine pairs at or above it [9, from
//    0.69 to 0.82; the tenth, with that pupil traced off, 0.55]. A broken encoding or matcher
//    gives scores near 0.5 for all pairs (or above 0.6 for all), which fails one side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "irisTemplate.h"
#include "iris_recognition_wrap.h"
#include "osiCircle.h"
#include "segOsiris.h"
#include "synth.h"

namespace {

namespace synth = tolvane::synth;

constexpr int kIdentities = 5;  // x 2 eyes x 2 captures = 20 eye images
constexpr uint32_t kFirstIdentity = 71000;
constexpr uint64_t kSeedBase = 4242000;
constexpr int kRedraws = 200;

constexpr int kTemplatesLimit = 19;  // eyes of 20 that give a template
constexpr double kPupilLimit = 3.0;  // pixels
constexpr double kIrisLimit = 6.0;   // pixels
constexpr int kCirclesLimit = 18;    // eyes of 20 with both circles within their limits
constexpr int kGenuineLimit = 8;     // genuine pairs of 10 at or above the match threshold

// A capture an operator would keep: eye open, iris inside the image with a few pixels to spare,
// upper lid over at most about a third of it, turned by at most 3.5 degrees (within the
// matcher's reach for two captures of one eye).
bool Usable(const synth::EyeTruth& t) {
    constexpr float kSpare = 4.f;
    return t.has_eye && !t.closed && t.iris.x - t.iris.r >= kSpare &&
           t.iris.y - t.iris.r >= kSpare && t.iris.x + t.iris.r <= synth::kEyeWidth - 1 - kSpare &&
           t.iris.y + t.iris.r <= synth::kEyeHeight - 1 - kSpare && t.upper_lid <= 0.35f &&
           std::fabs(t.rotation_deg) <= 3.5f;
}

struct Eye {
    uint32_t identity = 0;
    int eye = 0;
    int capture = 0;
    uint64_t seed = 0;
    synth::EyeSample sample;
};

// The first usable capture of each eye from its fixed seeds.
std::vector<Eye> MakeEyes() {
    std::vector<Eye> eyes;
    for (int i = 0; i < kIdentities; ++i) {
        for (int eye = 0; eye < 2; ++eye) {
            for (int capture = 0; capture < 2; ++capture) {
                Eye e;
                e.identity = kFirstIdentity + static_cast<uint32_t>(i);
                e.eye = eye;
                e.capture = capture;
                const uint64_t first = kSeedBase + 1000u * eyes.size();
                for (int a = 0; a < kRedraws; ++a) {
                    e.seed = first + static_cast<uint64_t>(a);
                    e.sample = synth::RenderEye(e.seed, e.identity, eye);
                    if (Usable(e.sample.truth)) break;
                }
                eyes.push_back(e);
            }
        }
    }
    return eyes;
}

struct Located {
    bool found = false;
    double pupil_centre = 0, pupil_radius = 0, iris_centre = 0, iris_radius = 0;  // errors
};

// Circles fitted to the pupil and iris contours the engine's segmentation traces, compared
// with the drawn ones (eye-image pixels).
Located Locate(const qzIrisAlg::SegOsiris& seg, const Eye& e) {
    cv::Mat region, iris_mask;
    std::vector<float> pupil_angles, iris_angles;
    std::vector<cv::Point> pupil_contour, iris_contour;
    int quality = 0;
    seg.IrisSegment4(e.sample.image, 0, IRIS_QUALITY_THRESHOLD, region, iris_mask, &quality,
                     pupil_angles, pupil_contour, iris_angles, iris_contour);
    Located l;
    if (region.empty() || pupil_contour.empty() || iris_contour.empty()) return l;
    cv::Size whole;
    cv::Point origin;
    region.locateROI(whole, origin);
    qzIrisAlg::OsiCircle pupil, iris;
    pupil.computeCircleFitting(pupil_contour);
    iris.computeCircleFitting(iris_contour);
    const auto centre_error = [&](const qzIrisAlg::OsiCircle& c, const synth::Circle& truth) {
        return std::hypot(c.getCenter().x + origin.x - truth.x,
                          c.getCenter().y + origin.y - truth.y);
    };
    l.found = true;
    l.pupil_centre = centre_error(pupil, e.sample.truth.pupil);
    l.pupil_radius = std::fabs(pupil.getRadius() - e.sample.truth.pupil.r);
    l.iris_centre = centre_error(iris, e.sample.truth.iris);
    l.iris_radius = std::fabs(iris.getRadius() - e.sample.truth.iris.r);
    return l;
}

std::string Name(const Eye& e) {
    char name[64];
    std::snprintf(name, sizeof(name), "identity %u eye %d capture %d seed %llu", e.identity, e.eye,
                  e.capture, static_cast<unsigned long long>(e.seed));
    return name;
}

class EngineGolden : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(IrisRecInit(), 0);
        eyes_ = new std::vector<Eye>(MakeEyes());
    }
    static void TearDownTestSuite() {
        delete eyes_;
        eyes_ = nullptr;
    }
    static std::vector<Eye>* eyes_;
};

std::vector<Eye>* EngineGolden::eyes_ = nullptr;

TEST_F(EngineGolden, EveryEyeIsAUsableCapture) {
    ASSERT_EQ(eyes_->size(), 2u * 2u * kIdentities);
    for (const Eye& e : *eyes_) EXPECT_TRUE(Usable(e.sample.truth)) << Name(e);
}

TEST_F(EngineGolden, TracedCirclesLieCloseToTheDrawnOnes) {
    qzIrisAlg::SegOsiris seg;
    ASSERT_EQ(seg.Init(), 0);
    int within = 0;
    double worst_pupil = 0, worst_iris = 0;
    for (const Eye& e : *eyes_) {
        const Located l = Locate(seg, e);
        const double pupil = std::max(l.pupil_centre, l.pupil_radius);
        const double iris = std::max(l.iris_centre, l.iris_radius);
        std::printf("%s: %s pupil %.2f iris %.2f\n", Name(e).c_str(),
                    l.found ? "traced" : "not traced", pupil, iris);
        if (!l.found) continue;
        worst_pupil = std::max(worst_pupil, pupil);
        worst_iris = std::max(worst_iris, iris);
        if (pupil <= kPupilLimit && iris <= kIrisLimit) ++within;
    }
    std::printf("circles within the limits: %d of %zu; worst pupil %.2f, worst iris %.2f px\n",
                within, eyes_->size(), worst_pupil, worst_iris);
    EXPECT_GE(within, kCirclesLimit);
}

TEST_F(EngineGolden, TemplatesSeparateTheSameEyeFromOthers) {
    std::vector<std::vector<unsigned char>> templates;
    std::vector<bool> made;
    for (const Eye& e : *eyes_) {
        std::vector<unsigned char> slot(FEATURE_SLOT_SIZE, 0);
        int quality = 0;
        const int result = IrisRecGetFeature(e.sample.image.data, slot.data(), &quality);
        std::printf("%s: result %d quality %d\n", Name(e).c_str(), result, quality);
        made.push_back(result == 0);
        templates.push_back(std::move(slot));
    }
    EXPECT_GE(std::count(made.begin(), made.end(), true), kTemplatesLimit);

    double lowest_genuine = 1, highest_impostor = 0;
    int genuine = 0, impostor = 0, genuine_matched = 0;
    double genuine_sum = 0, impostor_sum = 0;
    for (size_t a = 0; a < eyes_->size(); ++a) {
        for (size_t b = a + 1; b < eyes_->size(); ++b) {
            if (!made[a] || !made[b]) continue;
            float score = -1;
            ASSERT_EQ(IrisRecMatch(templates[a].data(), templates[b].data(), &score), 0);
            const Eye& x = (*eyes_)[a];
            const Eye& y = (*eyes_)[b];
            SCOPED_TRACE(Name(x) + " with " + Name(y));
            if (x.identity == y.identity && x.eye == y.eye) {
                ++genuine;
                lowest_genuine = std::min(lowest_genuine, static_cast<double>(score));
                std::printf("%s, second capture: %.4f\n", Name(x).c_str(), score);
                if (score >= IRIS_MATCH_THRESHOLD) ++genuine_matched;
                genuine_sum += score;
            } else {
                ++impostor;
                highest_impostor = std::max(highest_impostor, static_cast<double>(score));
                impostor_sum += score;
                EXPECT_LT(score, IRIS_MATCH_THRESHOLD) << "two different eyes";
            }
        }
    }
    const double genuine_mean = genuine > 0 ? genuine_sum / genuine : 0;
    const double impostor_mean = impostor > 0 ? impostor_sum / impostor : 0;
    std::printf(
        "%d genuine pairs, lowest %.4f, mean %.4f; %d impostor pairs, highest %.4f, mean %.4f\n",
        genuine, lowest_genuine, genuine_mean, impostor, highest_impostor, impostor_mean);
    EXPECT_GE(genuine_matched, kGenuineLimit) << "of " << genuine << " genuine pairs";
}

}  // namespace
