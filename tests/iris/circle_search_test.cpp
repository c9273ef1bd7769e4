// Radius schedules and results of the pupil and iris circle searches.
#include <gtest/gtest.h>

#include <map>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "circleScore.h"
#include "circleSearch.h"

using qzIrisAlg::CircleBest;
using qzIrisAlg::RadiusBest;
using qzIrisAlg::RadiusRange;
using qzIrisAlg::SearchRadii;

// The pupil rows pass two diameters and expect the ends of the radius range: the first radius goes
// 4, 5, 6 as the smaller argument goes 10, 11, 13, while the last is 19 for both 40 and 41. The
// iris range starts at its lower argument and stops one short of the upper, so 20..30 gives
// 20..29.
TEST(CircleSearchRadii, FirstAndLastRadiusFromTheArguments) {
    struct Row {
        int a, b, first, last;
    };
    for (const Row& r : {Row{10, 40, 4, 19}, Row{11, 41, 5, 19}, Row{13, 40, 6, 19}}) {
        SCOPED_TRACE(testing::Message() << "pupil diameters " << r.a << ".." << r.b);
        const RadiusRange got = qzIrisAlg::PupilSearchRadii(r.a, r.b);
        EXPECT_EQ(got.first, r.first);
        EXPECT_EQ(got.last, r.last);
    }
    const RadiusRange iris = qzIrisAlg::IrisSearchRadii(20, 30);
    EXPECT_EQ(iris.first, 20);
    EXPECT_EQ(iris.last, 29);
}

namespace {

// One scripted run of SearchRadii: the range, a score per radius for the stub scorer, the exact
// order in which radii must be asked for, and the radius that must win.
struct ScheduleCase {
    const char* name;
    RadiusRange range;
    std::map<int, double> values;  // score per radius, 0 for radii not listed
    // Radii in calling order: the coarse pass from the first radius in steps of two, then the
    // winner's lower neighbour, then the upper neighbour only if the lower one did not take over.
    std::vector<int> scored;
    int best;
};

}  // namespace

// Traced on the first case: 4, 6, ... 18 are scored and 14 wins with 0.5. Then 13 gives 0.4 and
// loses, so 15 is tried, gives 0.45 and also loses. In the second case 13 gives 0.6 and wins, so
// 15 is never asked although it would give 0.9. A tie never replaces the winner: 8 ties 6 in the
// coarse pass, 5 and 7 tie it afterwards, and 6 stays.
TEST(CircleSearchRadii, CoarseStepsThenSkippedNeighbours) {
    const std::vector<ScheduleCase> cases = {
        {"pupil 10..40, coarse winner 14, 13 loses",
         {4, 19},
         {{14, 0.5}, {13, 0.4}, {15, 0.45}},
         {4, 6, 8, 10, 12, 14, 16, 18, 13, 15},
         14},
        {"coarse winner 14, 13 wins, 15 not scored",
         {4, 19},
         {{14, 0.5}, {13, 0.6}, {15, 0.9}},
         {4, 6, 8, 10, 12, 14, 16, 18, 13},
         13},
        {"coarse winner 14, 15 wins",
         {4, 19},
         {{14, 0.5}, {15, 0.7}},
         {4, 6, 8, 10, 12, 14, 16, 18, 13, 15},
         15},
        {"iris 20..30", {20, 29}, {{24, 0.3}}, {20, 22, 24, 26, 28, 23, 25}, 24},
        {"iris top coarse radius, 29 is the last",
         {20, 29},
         {{28, 0.3}},
         {20, 22, 24, 26, 28, 27, 29},
         28},
        {"winner at the first radius: only first + 1",
         {20, 29},
         {{20, 0.3}},
         {20, 22, 24, 26, 28, 21},
         20},
        {"nothing above 0 keeps the first radius",
         {4, 19},
         {},
         {4, 6, 8, 10, 12, 14, 16, 18, 5},
         4},
        {"first + 1 beyond the last is not scored", {20, 20}, {{20, 0.2}}, {20}, 20},
        {"first above last scores nothing", {20, 19}, {}, {}, 20},
        {"a tie keeps the radius scored first",
         {4, 11},
         {{6, 0.5}, {8, 0.5}, {5, 0.5}, {7, 0.5}},
         {4, 6, 8, 10, 5, 7},
         6},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> scored;
        // The stub logs each radius and returns its listed score, or 0, at position (r, 0), so the
        // result's position shows which call won; (7, 7) is the starting centre.
        const CircleBest best = SearchRadii(c.range, cv::Point(7, 7), [&](int r) {
            scored.push_back(r);
            const auto it = c.values.find(r);
            return RadiusBest{it == c.values.end() ? 0.0 : it->second, cv::Point(r, 0)};
        });
        EXPECT_EQ(scored, c.scored);
        EXPECT_EQ(best.radius, c.best);
        // With no listed score nothing beats the initial 0, so the starting centre comes back
        // unchanged, together with the first radius.
        EXPECT_EQ(best.pos, c.values.empty() ? cv::Point(7, 7) : cv::Point(c.best, 0));
    }
}

namespace {

// A dark disc on a brighter ring at the working scale, with its unit gradients.
struct WorkingEye {
    cv::Mat image, ux, uy;
};

// Background 170, iris disc 100 and pupil disc 25 on a 195 x 146 image. The pupil is drawn last so
// it covers the iris where they overlap, and the 3 x 3 blur spreads each edge over a few pixels
// before the gradients are taken.
WorkingEye MakeWorkingEye(cv::Point pupil, int pupilRadius, cv::Point iris, int irisRadius) {
    WorkingEye eye;
    eye.image = cv::Mat(146, 195, CV_8U, cv::Scalar(170));
    cv::circle(eye.image, iris, irisRadius, cv::Scalar(100), -1);
    cv::circle(eye.image, pupil, pupilRadius, cv::Scalar(25), -1);
    cv::GaussianBlur(eye.image, eye.image, cv::Size(3, 3), 0.8);
    qzIrisAlg::ComputeUnitGradients(eye.image, eye.ux, eye.uy);
    return eye;
}

}  // namespace

TEST(DetectPupil4, FindsTheDarkDiscInTheRegion) {
    const WorkingEye eye = MakeWorkingEye({60, 72}, 10, {61, 72}, 27);
    qzIrisAlg::OsiCircle pupil;
    // The 15 x 15 region starting at (53, 65) spans 53..67 by 65..79, so it contains the true
    // centre (60, 72).
    qzIrisAlg::DetectPupil4(eye.image, eye.ux, eye.uy, 13, 40, cv::Rect(53, 65, 15, 15), pupil);
    EXPECT_NEAR(pupil.getCenter().x, 60, 1);
    EXPECT_NEAR(pupil.getCenter().y, 72, 1);
    EXPECT_NEAR(pupil.getRadius(), 10, 1);
}

TEST(DetectIrisFast3, FindsTheIrisAroundThePupil) {
    const WorkingEye eye = MakeWorkingEye({60, 72}, 10, {61, 71}, 27);
    qzIrisAlg::OsiCircle iris;
    // The search starts from the pupil centre (60, 72) and must move to the iris centre (61, 71),
    // which is drawn one pixel right and one pixel up.
    qzIrisAlg::DetectIrisFast3(eye.image, eye.ux, eye.uy, 20, 31, {60, 72}, 2, iris);
    EXPECT_NEAR(iris.getCenter().x, 61, 1);
    EXPECT_NEAR(iris.getCenter().y, 71, 1);
    EXPECT_NEAR(iris.getRadius(), 27, 1);
}

TEST(CircleSearch, NothingAboveZeroGivesTheStartingCircle) {
    // White has no darkness; gradients all pointing up oppose the mostly lower pupil arc.
    // Black has no brightness and no gradient.
    const cv::Mat white(60, 60, CV_8U, cv::Scalar(255));
    const cv::Mat black = cv::Mat::zeros(60, 60, CV_8U);
    const cv::Mat zero = cv::Mat::zeros(60, 60, CV_32F);
    const cv::Mat up(60, 60, CV_32F, cv::Scalar(-1.0));
    qzIrisAlg::OsiCircle c;
    // Nothing scores, so the result is the middle of the region, (20 + 15 / 2, 24 + 9 / 2) = (27,
    // 28), with radius 4. This is the same 4 that PupilSearchRadii gives as the first radius for
    // 10..40.
    qzIrisAlg::DetectPupil4(white, zero, up, 10, 40, cv::Rect(20, 24, 15, 9), c);
    EXPECT_EQ(c.getCenter(), cv::Point(27, 28));
    EXPECT_EQ(c.getRadius(), 4);

    qzIrisAlg::DetectIrisFast3(black, zero, zero, 20, 30, {30, 31}, 3, c);
    EXPECT_EQ(c.getCenter(), cv::Point(30, 31));
    EXPECT_EQ(c.getRadius(), 20);

    // rmax <= rmin scores nothing, whatever the image.
    const WorkingEye eye = MakeWorkingEye({60, 72}, 10, {61, 71}, 27);
    // Equal bounds search no radius even though the drawn iris is close by, so the starting centre
    // and the lower bound come back.
    qzIrisAlg::DetectIrisFast3(eye.image, eye.ux, eye.uy, 25, 25, {59, 70}, 2, c);
    EXPECT_EQ(c.getCenter(), cv::Point(59, 70));
    EXPECT_EQ(c.getRadius(), 25);
}

// The pupil centre sits at x = 4, and the region (-9, 65, 15, 15) spans x = -9..5, mostly left of
// the image.
TEST(CircleSearch, RegionOutsideTheImageIsScoredOnReflectedPixels) {
    // The same search on explicitly reflected copies, with the region moved inside them.
    const WorkingEye eye = MakeWorkingEye({4, 72}, 10, {5, 72}, 27);
    const int pad = 40;
    WorkingEye padded;
    // The gradients are padded from the unpadded ones rather than recomputed on the padded image.
    // That way the padded search sees the same BORDER_REFLECT_101 numbers that stand for every
    // out-of-image position.
    cv::copyMakeBorder(eye.image, padded.image, pad, pad, pad, pad, cv::BORDER_REFLECT_101);
    cv::copyMakeBorder(eye.ux, padded.ux, pad, pad, pad, pad, cv::BORDER_REFLECT_101);
    cv::copyMakeBorder(eye.uy, padded.uy, pad, pad, pad, pad, cv::BORDER_REFLECT_101);

    const cv::Rect region(-9, 65, 15, 15);
    qzIrisAlg::OsiCircle edge, inside;
    qzIrisAlg::DetectPupil4(eye.image, eye.ux, eye.uy, 13, 40, region, edge);
    qzIrisAlg::DetectPupil4(padded.image, padded.ux, padded.uy, 13, 40,
                            region + cv::Point(pad, pad), inside);
    EXPECT_EQ(edge.getCenter() + cv::Point(pad, pad), inside.getCenter());
    EXPECT_EQ(edge.getRadius(), inside.getRadius());
    EXPECT_NEAR(edge.getRadius(), 10, 1);

    // The start point (1, 72) is four pixels left of the iris centre (5, 72), and the radius-27
    // iris itself reaches well past the left border.
    qzIrisAlg::DetectIrisFast3(eye.image, eye.ux, eye.uy, 20, 31, {1, 72}, 3, edge);
    qzIrisAlg::DetectIrisFast3(padded.image, padded.ux, padded.uy, 20, 31, {1 + pad, 72 + pad}, 3,
                               inside);
    EXPECT_EQ(edge.getCenter() + cv::Point(pad, pad), inside.getCenter());
    EXPECT_EQ(edge.getRadius(), inside.getRadius());
}
