// Sparse-tap correlation on a region against a direct double-precision sum over a reflected
// copy, and against the dense reference filter.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "filter2DRoi.h"
#include "reference_steps.h"
#include "sparseCorrelation.h"

using qzIrisAlg::CorrelateSparse;
using qzIrisAlg::SparseKernel;
using qzIrisAlg::ToSparseKernel;

namespace {

// The correlation at every region pixel, in double, on a generously reflected copy.
cv::Mat DirectSum(const cv::Mat& src, const cv::Rect& region, const cv::Mat& kernel) {
    // The padding must cover the farthest any region plus kernel half-size reaches outside the
    // image. Among the cases, that is 83 pixels, left of the 127 x 127 case (-20 - 63).
    const int pad = 120;
    cv::Mat big;
    // BORDER_REFLECT_101 mirrors the image without repeating the edge pixel, so the expected
    // values only match if CorrelateSparse uses the same border.
    cv::copyMakeBorder(src, big, pad, pad, pad, pad, cv::BORDER_REFLECT_101);
    big.convertTo(big, CV_64F);
    // The anchor is the centre cell. For example, 43 gives 21 and 1 gives 0.
    const int hx = (kernel.cols - 1) / 2, hy = (kernel.rows - 1) / 2;
    cv::Mat out(region.size(), CV_64F);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            double sum = 0;
            // This is correlation, not convolution: kernel cell (i, j) weights the pixel offset by
            // (i - hy, j - hx), with no flip.
            for (int i = 0; i < kernel.rows; ++i)
                for (int j = 0; j < kernel.cols; ++j)
                    sum += kernel.at<float>(i, j) *
                           big.at<double>(pad + region.y + y + i - hy, pad + region.x + x + j - hx);
            out.at<double>(y, x) = sum;
        }
    return out;
}

// A kernel with about `density` of its cells set: to 1 when unit, else to values in -1..1.
cv::Mat SparseRandomKernel(int rows, int cols, double density, bool unit, int seed) {
    cv::RNG rng(seed);
    cv::Mat k = cv::Mat::zeros(rows, cols, CV_32F);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (rng.uniform(0.0, 1.0) < density)
                k.at<float>(i, j) = unit ? 1.f : static_cast<float>(rng.uniform(-1.0, 1.0));
    // Forcing the centre cell to 1 guarantees at least one tap even at densities like 0.01.
    k.at<float>(rows / 2, cols / 2) = 1.f;  // never empty
    return k;
}

struct Case {
    const char* name;
    cv::Rect region;
    int kernelRows, kernelCols;
    double density;
};

// The image below is 195 x 146, so several regions lie partly or wholly outside it, and some
// kernels are wider than the region.
const Case kCases[] = {
    {"1 x 1 inside", {60, 50, 15, 15}, 1, 1, 1.0},
    {"7 x 7 dense inside", {60, 50, 7, 13}, 7, 7, 1.0},
    {"13 x 13 touching top left", {0, 0, 13, 13}, 13, 13, 0.3},
    {"43 x 43 arc-sparse at the top left", {0, 0, 15, 15}, 43, 43, 0.05},
    {"1 x 13 crossing the left edge", {-6, 40, 17, 15}, 1, 13, 0.6},
    {"13 x 1 crossing the bottom edge", {100, 140, 11, 11}, 13, 1, 0.6},
    {"31 x 31 wider than the image", {-10, -10, 215, 166}, 31, 31, 0.05},
    {"127 x 127 beyond a corner", {-20, 130, 20, 25}, 127, 127, 0.01},
};

}  // namespace

// The nonzero cells are (0,1), (0,2), (0,4) and (2,0). With hy = 1 and hx = 2, they become the
// offsets (-1,-1), (-1,0), (-1,2) and (1,-2). The two adjacent cells in row 0 form one run of
// length 2, giving three runs in all. The weight 2 means the kernel is not unit.
TEST(SparseKernel, NonZeroTapsInRowMajorOrderWithRuns) {
    const float cells[3][5] = {{0, 1, 1, 0, 1}, {0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}};
    const cv::Mat kernel(3, 5, CV_32F, const_cast<float*>(&cells[0][0]));
    const SparseKernel s = ToSparseKernel(kernel);
    EXPECT_EQ(s.hx, 2);
    EXPECT_EQ(s.hy, 1);
    ASSERT_EQ(s.taps.size(), 4u);
    const int expected[4][2] = {{-1, -1}, {-1, 0}, {-1, 2}, {1, -2}};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(s.taps[t].dy, expected[t][0]) << t;
        EXPECT_EQ(s.taps[t].dx, expected[t][1]) << t;
    }
    ASSERT_EQ(s.runs.size(), 3u);
    EXPECT_EQ(s.runs[0].length, 2);
    EXPECT_EQ(s.runs[1].dx, 2);
    EXPECT_EQ(s.runs[2].dy, 1);
    EXPECT_FALSE(s.unitWeights);
    EXPECT_TRUE(ToSparseKernel(cv::Mat::ones(3, 3, CV_32F)).unitWeights);
}

// A masked kernel gives the taps of the kernel zeroed outside the mask, wide rows included (the
// scan skips empty stretches of cells).
TEST(SparseKernel, MaskedEqualsTheZeroedKernel) {
    // With 5 rows and 37 columns, hy = 2 and hx = 18, which are the offsets subtracted when
    // building the expected taps below.
    cv::Mat kernel = SparseRandomKernel(5, 37, 0.5, false, 7);
    // Negative zero compares equal to 0, so it must not become a tap in either path.
    kernel.at<float>(1, 3) = -0.0f;
    cv::Mat mask = cv::Mat::zeros(kernel.size(), CV_8U);
    // Mask values 1 and 255 both select cells, so any nonzero mask byte counts.
    mask(cv::Rect(9, 0, 3, 5)).setTo(1);
    mask.at<uchar>(2, 30) = 255;
    mask.at<uchar>(4, 36) = 1;
    cv::Mat zeroed = cv::Mat::zeros(kernel.size(), CV_32F);
    kernel.copyTo(zeroed, mask);
    // The null entry checks the unmasked overload against the kernel itself.
    const cv::Mat* masks[] = {&mask, nullptr};
    for (const cv::Mat* m : masks) {
        const SparseKernel a = m ? ToSparseKernel(kernel, *m) : ToSparseKernel(kernel);
        const cv::Mat& plain = m ? zeroed : kernel;
        std::vector<std::pair<int, int>> expected;
        for (int i = 0; i < plain.rows; ++i)
            for (int j = 0; j < plain.cols; ++j)
                if (plain.at<float>(i, j) != 0.f) expected.emplace_back(i - 2, j - 18);
        ASSERT_EQ(a.taps.size(), expected.size()) << (m ? "masked" : "unmasked");
        for (size_t t = 0; t < expected.size(); ++t) {
            EXPECT_EQ(a.taps[t].dy, expected[t].first);
            EXPECT_EQ(a.taps[t].dx, expected[t].second);
            EXPECT_EQ(a.taps[t].weight,
                      plain.at<float>(expected[t].first + 2, expected[t].second + 18));
        }
    }
}

TEST(CorrelateSparse, EqualsTheDirectSumInsideAtAndAcrossTheBorder) {
    cv::Mat image(146, 195, CV_8U);
    cv::randu(image, 0, 256);
    cv::Mat gradient(146, 195, CV_32F);
    cv::randu(gradient, -1.0, 1.0);
    int seed = 0;
    for (const Case& c : kCases) {
        for (const bool unit : {true, false}) {
            for (const cv::Mat* src : {&image, &gradient}) {
                SCOPED_TRACE(testing::Message() << c.name << (unit ? ", unit weights" : "")
                                                << (src == &image ? ", 8-bit" : ", float"));
                const cv::Mat kernel =
                    SparseRandomKernel(c.kernelRows, c.kernelCols, c.density, unit, ++seed);
                cv::Mat out;
                CorrelateSparse(*src, c.region, ToSparseKernel(kernel), out);
                ASSERT_EQ(out.type(), CV_32F);
                ASSERT_EQ(out.size(), c.region.size());
                cv::Mat expected;
                DirectSum(*src, c.region, kernel).convertTo(expected, CV_32F);
                if (unit && src == &image) {
                    // Sums of pixels are integers: exact.
                    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
                } else {
                    // The bound scales with the largest possible sum: the largest absolute input
                    // (255 or 1) times the kernel's L1 norm.
                    const double scale =
                        (src == &image ? 255.0 : 1.0) * cv::norm(kernel, cv::NORM_L1);
                    EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1e-6 * scale);
                }
            }
        }
    }
}

TEST(CorrelateSparse, BothStepPathsAgreeWithinRounding) {
    cv::Mat gradient(146, 195, CV_32F);
    cv::randu(gradient, -1.0, 1.0);
    const cv::Mat kernel = SparseRandomKernel(43, 43, 0.05, false, 99);
    // The region starts three columns left of the image, so the taps reach across the border.
    const cv::Rect region(-3, 20, 15, 15);
    cv::Mat fast, reference;
    qzIrisAlg::RegionResponse(gradient, region, kernel, fast);
    {
        // The block limits this object's lifetime to the second call, so the first call runs
        // without it.
        const testing_iris::ReferenceSteps steps;
        qzIrisAlg::RegionResponse(gradient, region, kernel, reference);
    }
    cv::Mat dense;
    qzIrisAlg::filter2DRoiOCV(gradient, region, kernel, dense, CV_32F);
    // The reference path must equal the dense filter exactly, while the fast path may differ only
    // by rounding relative to the kernel's L1 norm.
    EXPECT_EQ(cv::norm(reference, dense, cv::NORM_INF), 0.0);
    EXPECT_LE(cv::norm(fast, dense, cv::NORM_INF), 1e-5 * cv::norm(kernel, cv::NORM_L1));
}
