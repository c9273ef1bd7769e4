// The normalisation, refinement and quality steps run from several threads at once give the
// results of a single thread.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "irisNormalize.h"
#include "irisQuality.h"
#include "refineIrisMask.h"
#include "ring_scene.h"

using namespace qzIrisAlg;

namespace {

// Defaults of 1 and -1 differ from the results the steps are expected to give, so a step that
// never ran shows up in the comparison.
struct Results {
    cv::Mat refined, normImage, normMask;
    int refineRc = 1, full = -1, fast = -1;
};

// Normalisation uses r.refined as its mask, so it must come after the refinement; the contours are
// built from the scene's circles.
Results RunSteps(const testing_iris::RingScene& s) {
    Results r;
    r.refineRc =
        RefineIrisMask1(s.image, s.ringMask, s.pupilMask, s.reflection, s.pupil, s.iris, r.refined);
    irisQualityAccess(s.image, s.pupilMask, r.refined, s.ringMask, s.contourMask, s.contourMask,
                      s.iris, s.pupil, cv::Rect(140, 60, 361, 361), &r.full);
    fastAssess(s.image, cv::Rect(0, 0, 230, 230), s.pupil, &r.fast);
    const testing_iris::Contour pupil =
        testing_iris::CircleContour(s.pupil.getCenter(), s.pupil.getRadius());
    const testing_iris::Contour iris =
        testing_iris::CircleContour(s.iris.getCenter(), s.iris.getRadius());
    r.normImage.create(64, 512, CV_8UC1);
    r.normMask.create(64, 512, CV_8UC1);
    IrisNormalize(s.image, r.refined, pupil.angles, pupil.points, iris.angles, iris.points,
                  r.normImage, r.normMask);
    return r;
}

}  // namespace

TEST(IrisSteps, SameResultsFromSeveralThreads) {
    std::vector<testing_iris::RingScene> scenes;
    for (int i = 0; i < 3; ++i)
        scenes.emplace_back(361, 35 + 5 * i, 105 + 5 * i, 100 + 10 * i, i + 1);
    std::vector<Results> expected;
    for (const auto& s : scenes) expected.push_back(RunSteps(s));
    // The baseline must succeed and score above 0, or matching results would only show matching
    // failures.
    EXPECT_EQ(expected[0].refineRc, 0);
    EXPECT_GT(expected[0].full, 0);

    constexpr int kThreads = 6;
    std::vector<std::vector<Results>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Thread t in round r takes scene (t + r) % 3, so threads work on different scenes at once
        // and each scene is run by several threads; each thread writes only got[t].
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                got[t].push_back(RunSteps(scenes[(t + round) % scenes.size()]));
        });
    }
    // Joining every thread first ensures each got[t] is complete before it is compared.
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < 3; ++round) {
            const Results& r = got[t][round];
            const Results& e = expected[(t + round) % scenes.size()];
            EXPECT_EQ(r.refineRc, e.refineRc);
            EXPECT_EQ(r.full, e.full);
            EXPECT_EQ(r.fast, e.fast);
            // A NORM_INF of 0 means every pixel matches.
            EXPECT_EQ(cv::norm(r.refined, e.refined, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(r.normImage, e.normImage, cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(r.normMask, e.normMask, cv::NORM_INF), 0);
        }
    }
}
