// Region-restricted filtering against whole-image filter2D.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "filter2DRoi.h"

using qzIrisAlg::filter2DRoiOCV;

namespace {

// The response on the reflected extension: filter a generously padded copy.
cv::Mat Reference(const cv::Mat& src, const cv::Rect& region, const cv::Mat& kernel) {
    // A pad of 120 exceeds every reach used below: the largest kernel (43 x 43) reaches 21 pixels,
    // and the widest region overhangs by 10 plus 2. So every window of the region lies inside the
    // padded copy, and only its reflected extension is ever read.
    const int pad = 120;
    cv::Mat big, filtered;
    cv::copyMakeBorder(src, big, pad, pad, pad, pad, cv::BORDER_REFLECT_101);
    cv::filter2D(big, filtered, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    // Shifting by the pad maps the region into padded coordinates, e.g. (-10, -10) becomes (110,
    // 110). The clone lets the result own its pixels after big and filtered go away.
    return filtered(region + cv::Point(pad, pad)).clone();
}

cv::Mat RandomKernel(int rows, int cols, int seed) {
    cv::Mat k(rows, cols, CV_32F);
    cv::RNG rng(seed);
    rng.fill(k, cv::RNG::UNIFORM, -1.0, 1.0);
    return k;
}

struct RoiCase {
    const char* name;
    cv::Rect region;
    int kernelRows;
    int kernelCols;
};

}  // namespace

TEST(Filter2DRoi, EqualsWholeImageFilterInsideAtAndAcrossBorder) {
    cv::Mat image(146, 195, CV_8U);
    cv::randu(image, 0, 256);
    cv::Mat gradient(146, 195, CV_32F);
    cv::randu(gradient, -1.0, 1.0);

    const RoiCase cases[] = {
        {"inside", {60, 50, 15, 15}, 3, 3},
        {"inside, 5 x 7 kernel", {60, 50, 20, 9}, 5, 7},
        {"touching top left", {0, 0, 15, 15}, 43, 43},
        {"touching bottom right", {180, 131, 15, 15}, 21, 21},
        {"crossing left edge", {-6, 40, 15, 15}, 23, 23},
        {"crossing bottom edge", {100, 140, 11, 11}, 9, 9},
        {"wider than the image", {-10, -10, 215, 166}, 5, 5},
    };
    for (const RoiCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed follows the kernel height (3 rows gives 93), so each case's kernel is
        // reproducible.
        const cv::Mat kernel = RandomKernel(c.kernelRows, c.kernelCols, c.kernelRows * 31);
        for (const cv::Mat* src : {&image, &gradient}) {
            cv::Mat out;
            filter2DRoiOCV(*src, c.region, kernel, out, CV_32F);
            ASSERT_EQ(out.size(), c.region.size());
            ASSERT_EQ(out.type(), CV_32FC1);
            const cv::Mat expected = Reference(*src, c.region, kernel);
            // Large kernels go through OpenCV's DFT path, whose rounding depends on the size.
            const double scale = src->depth() == CV_8U ? 255.0 : 1.0;
            // The tolerance grows with the kernel size and the input range, e.g. a 43 x 43 kernel
            // on 8-bit input allows 1e-7 * 255 * 1849, about 0.047.
            EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1e-7 * scale * kernel.total());

            // Only the part of the region inside the image can be taken from a whole-image filter.
            // Subtracting the region's corner moves it into out's coordinates, e.g. region (-10,
            // -10) puts the image's origin at (10, 10) of out.
            const cv::Rect inside = c.region & cv::Rect(0, 0, src->cols, src->rows);
            cv::Mat whole;
            cv::filter2D(*src, whole, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
            EXPECT_LE(cv::norm(out(inside - c.region.tl()), whole(inside), cv::NORM_INF),
                      1e-7 * scale * kernel.total());
        }
    }
}

TEST(Filter2DRoi, UnitKernelScalesWithoutMargin) {
    cv::Mat image(10, 12, CV_8U);
    cv::randu(image, 0, 100);
    // A 1 x 1 kernel needs no border. Inputs below 100 doubled are exact in float, so the norm
    // must be exactly zero.
    const cv::Mat two(1, 1, CV_32F, cv::Scalar(2.0));
    cv::Mat out;
    filter2DRoiOCV(image, cv::Rect(3, 2, 5, 4), two, out, CV_32F);
    cv::Mat expected;
    image(cv::Rect(3, 2, 5, 4)).convertTo(expected, CV_32F, 2.0);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
}
