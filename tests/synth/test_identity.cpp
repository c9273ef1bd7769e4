// An identity is one iris seen again; two identities are as unlike as two people.
#include <gtest/gtest.h>

#include <cmath>

#include "iris_texture.h"
#include "synth.h"
#include "synth_test_util.h"

namespace {

using namespace tolvane::synth;

// Pearson correlation of two single-channel images: the mean product of their deviations over the
// product of their standard deviations (population, as meanStdDev gives).
double Correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Scalar ma, sa, mb, sb;
    cv::meanStdDev(a, ma, sa);
    cv::meanStdDev(b, mb, sb);
    cv::Mat prod;
    cv::multiply(a - ma[0], b - mb[0], prod);
    return cv::mean(prod)[0] / (sa[0] * sb[0]);
}

TEST(SynthIdentity, TexturesAreStablePerIrisAndIndependentAcrossIrises) {
    const cv::Mat a = IrisTexture(1, 0);
    EXPECT_EQ(a.rows, kTextureRows);
    EXPECT_EQ(a.cols, kTextureCols);
    // IrisTexture must give exactly the pixels GenerateIrisTexture makes for the same arguments.
    EXPECT_EQ(cv::countNonZero(a != GenerateIrisTexture(1, 0)), 0);
    // The other eye of one person, another person, and two further people: every pair must be
    // nearly uncorrelated.
    const cv::Mat pairs[][2] = {
        {a, IrisTexture(1, 1)}, {a, IrisTexture(2, 0)}, {IrisTexture(3, 1), IrisTexture(4, 1)}};
    for (const auto& p : pairs) EXPECT_LT(std::fabs(Correlation(p[0], p[1])), 0.15);
}

TEST(SynthIdentity, CapturesOfOneIrisMatchAndOfOthersDoNot) {
    const CaptureParams p = synth_test::ClearEyeParams();
    struct Capture {
        uint32_t id;
        int eye;
        cv::Mat code, mask;
    };
    std::vector<Capture> caps;
    // Three identities, two eyes each, two captures per eye: 12 captures and 66 pairs. Seeds id *
    // 10 + eye * 3 + k stay distinct, as eye * 3 + k never reaches 10.
    for (uint32_t id = 71; id <= 73; ++id)
        for (int eye = 0; eye < 2; ++eye)
            for (uint64_t k = 0; k < 2; ++k) {
                Capture c{id, eye, {}, {}};
                synth_test::IrisCode(RenderEye(id * 10 + eye * 3 + k, id, eye, p), &c.code,
                                     &c.mask);
                caps.push_back(c);
            }
    double worst_same = 0, best_other = 1;
    for (size_t i = 0; i < caps.size(); ++i)
        for (size_t j = i + 1; j < caps.size(); ++j) {
            // About 8 degrees either way, as the matcher searches.
            const double hd = synth_test::HammingDistance(caps[i].code, caps[i].mask, caps[j].code,
                                                          caps[j].mask, 12);
            // Only the same eye of the same identity is a genuine pair; the other eye of one
            // person counts as another iris.
            if (caps[i].id == caps[j].id && caps[i].eye == caps[j].eye)
                worst_same = std::max(worst_same, hd);
            else
                best_other = std::min(best_other, hd);
        }
    EXPECT_LT(worst_same, 0.33);
    EXPECT_GT(best_other, 0.4);
}

}  // namespace
