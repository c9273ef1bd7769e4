// Reflection labelling, area filter, mask and filling.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <queue>
#include <random>
#include <vector>

#include "bwLabel.h"
#include "fillWhiteHoles.h"

using qzIrisAlg::BwLabel;
using qzIrisAlg::FillWhiteHoles4;
using qzIrisAlg::FillWhiteHoles4WidthMask;
using qzIrisAlg::removeLargeArea;

namespace {

// Breadth-first 4-connected labelling numbered in scan order: the plain reference.
int FloodLabel(const std::vector<unsigned char>& px, std::vector<int>& lab, int rows, int cols) {
    // Every label starts at 0, which marks background and unvisited pixels alike, so component
    // numbers begin at 1.
    lab.assign(px.size(), 0);
    int count = 0;
    // Start pixels are taken in row-major order, so each component's number follows the scan
    // position of its first pixel. BwLabel must reproduce this numbering exactly, not just the
    // same partition.
    for (int start = 0; start < rows * cols; ++start) {
        if (px[start] == 0 || lab[start] != 0) continue;
        // A pixel is labelled when it is pushed, not when it is popped, so no pixel enters the
        // queue twice.
        lab[start] = ++count;
        std::queue<int> todo;
        todo.push(start);
        while (!todo.empty()) {
            const int at = todo.front();
            todo.pop();
            const int y = at / cols;
            const int x = at % cols;
            // Only the four edge neighbours are used, so pixels that touch only at a corner stay
            // in separate components.
            const int next[4][2] = {{y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
            for (const auto& n : next) {
                // Bounds are checked on (y, x) rather than on the flat index, so a pixel at the
                // end of one row is never joined to the first pixel of the next row.
                if (n[0] < 0 || n[0] >= rows || n[1] < 0 || n[1] >= cols) continue;
                const int k = n[0] * cols + n[1];
                if (px[k] != 0 && lab[k] == 0) {
                    lab[k] = count;
                    todo.push(k);
                }
            }
        }
    }
    // Numbers are handed out consecutively, so the count is also the highest label.
    return count;
}

// The pixels are row-major, rows by cols. Count is the expected return value, and labels is the
// expected output in the same layout.
struct LabelCase {
    const char* name;
    int rows;
    int cols;
    std::vector<unsigned char> pixels;
    int count;
    std::vector<int> labels;
};

}  // namespace

TEST(BwLabel, WorkedShapes) {
    // In "corners and centre", the five set pixels touch only diagonally, so they get labels 1 to
    // 5 in scan order. In "single pixel", the value 7 shows that any nonzero byte is foreground.
    const std::vector<LabelCase> cases = {
        {"single pixel", 1, 1, {7}, 1, {1}},
        {"empty", 2, 2, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        {"corners and centre", 3, 3, {1, 0, 1, 0, 1, 0, 1, 0, 1}, 5, {1, 0, 2, 0, 3, 0, 4, 0, 5}},
        // The two bars get different provisional labels before the bottom row joins them.
        {"U shape",
         4,
         3,
         {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1},
         1,
         {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1}},
        // Joins where the left root is larger than the upper one.
        {"staircase join",
         3,
         4,
         {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1},
         1,
         {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Prefilling with -1 makes any entry that BwLabel leaves unwritten a mismatch, so
        // background pixels must be written as 0 explicitly.
        std::vector<int> labels(c.pixels.size(), -1);
        EXPECT_EQ(BwLabel(c.pixels.data(), labels.data(), c.rows, c.cols), c.count);
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(BwLabel, MatchesFloodFillOnRandomMasks) {
    // The seed is fixed, so every run draws the same masks.
    std::mt19937 rng(1234);
    // A single row and a single column cover components that never have an upper or a left
    // neighbour.
    const int sizes[][2] = {{1, 7}, {7, 1}, {13, 13}, {31, 17}, {64, 127}};
    for (const auto& s : sizes) {
        for (int density : {20, 50, 70}) {
            SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " density " << density);
            std::vector<unsigned char> px(static_cast<size_t>(s[0]) * s[1]);
            // Each pixel is 255 with a chance of density percent and 0 otherwise.
            for (auto& p : px) p = static_cast<int>(rng() % 100) < density ? 255 : 0;
            std::vector<int> expected;
            const int count = FloodLabel(px, expected, s[0], s[1]);
            std::vector<int> labels(px.size());
            EXPECT_EQ(BwLabel(px.data(), labels.data(), s[0], s[1]), count);
            EXPECT_EQ(labels, expected);
        }
    }
}

// The areas here behave as follows: an area equal to the limit survives, and an area of limit plus
// one is cleared.
TEST(RemoveLargeArea, KeepsAreaLimitClearsOneMore) {
    // Two horizontal runs of 4 and 5 pixels, limit 4: the first stays, the second goes.
    cv::Mat mask = cv::Mat::zeros(3, 6, CV_8U);
    // Row 1 stays empty between the runs, so they form two components. The 4-pixel run is label 1
    // and the 5-pixel run is label 2.
    mask.row(0).colRange(0, 4).setTo(255);
    mask.row(2).colRange(0, 5).setTo(255);
    std::vector<int> labels(mask.total());
    const int count = BwLabel(mask.data, labels.data(), mask.rows, mask.cols);
    ASSERT_EQ(count, 2);
    removeLargeArea(mask, labels.data(), count, 4);
    EXPECT_EQ(cv::countNonZero(mask.row(0)), 4);
    EXPECT_EQ(cv::countNonZero(mask.row(2)), 0);

    // Every pixel is 1, so clearing even one would show in the count of 4.
    cv::Mat untouched = cv::Mat::ones(2, 2, CV_8U);
    removeLargeArea(untouched, labels.data(), 0, 0);  // count 0: nothing read or cleared
    EXPECT_EQ(cv::countNonZero(untouched), 4);
}

namespace {

// kernel is the dilation size, and maxArea is the largest reflection area that still gets filled.
struct FillCase {
    const char* name;
    cv::Mat image;
    int kernel;
    int maxArea;
    int maskPixels;  // expected 255 pixels of the returned mask
};

// Flat gives 40 x 50 = 2000 pixels, so the 1 percent limit below is 20.
cv::Mat Flat(int value) { return cv::Mat(40, 50, CV_8U, cv::Scalar(value)); }

// Setting the spot writes into the argument's pixel buffer, and the returned header shares it.
cv::Mat WithSpot(cv::Mat image, cv::Rect spot, int value) {
    image(spot).setTo(value);
    return image;
}

}  // namespace

// The 180 and 181 cases show that a pixel is a reflection only when it is strictly above 180.
TEST(FillWhiteHoles4, MaskFromThresholdDilationAndArea) {
    cv::Mat diagonal = Flat(60);
    diagonal.at<unsigned char>(10, 10) = 250;
    diagonal.at<unsigned char>(11, 11) = 250;
    // This is the expected mask size when a single pixel far from the border is dilated by the 5 x
    // 5 ellipse.
    const int ellipse5 =
        cv::countNonZero(cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    // Spot rects are (x, y, width, height). A 4 x 3 spot is 12 pixels, which equals the limit of
    // 12 and is filled. A 13 x 1 spot is 13 pixels and is left alone. A Flat(200) image is one
    // area of 2000 pixels, which exceeds 20.
    const std::vector<FillCase> cases = {
        {"nothing above 180", Flat(180), 5, 20, 0},
        {"all above 180, 1 percent limit", Flat(200), 5, 40 * 50 / 100, 0},
        {"pixel at 180 is no reflection", WithSpot(Flat(60), {20, 20, 1, 1}, 180), 1, 20, 0},
        {"pixel at 181 is", WithSpot(Flat(60), {20, 20, 1, 1}, 181), 1, 20, 1},
        {"dilated by the 5 x 5 ellipse", WithSpot(Flat(60), {20, 20, 1, 1}, 181), 5, 100, ellipse5},
        {"area equal to the limit is filled", WithSpot(Flat(60), {10, 10, 4, 3}, 220), 1, 12, 12},
        {"one pixel more is not", WithSpot(Flat(60), {10, 10, 13, 1}, 220), 1, 12, 0},
        // Corner contact does not join: each pixel is its own area of 1.
        {"corner-touching glints are two areas", diagonal, 1, 1, 2},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat out;
        const cv::Mat mask = FillWhiteHoles4(c.image, out, c.kernel, 3, c.maxArea);
        ASSERT_EQ(mask.type(), CV_8UC1);
        ASSERT_EQ(mask.size(), c.image.size());
        EXPECT_EQ(cv::countNonZero(mask), c.maskPixels);
        // The mask may hold only 0 and 255.
        EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
        // Pixels outside the mask are copied unchanged; an empty mask leaves the image.
        cv::Mat changed = out != c.image;
        // Differences inside the mask are blanked out, so anything left counts as a change outside
        // it.
        changed.setTo(0, mask);
        EXPECT_EQ(cv::countNonZero(changed), 0);
        if (c.maskPixels > 0) {
            // Filled pixels must end up below the 181 reflection threshold on average.
            EXPECT_LT(cv::mean(out, mask)[0], 181.0);
        }
    }
}

TEST(FillWhiteHoles4, InPlaceFillMatchesSeparateOutput) {
    cv::Mat image(60, 60, CV_8U);
    // cv::randu's upper bound is exclusive, so the background lies in 40 to 119, well below the
    // 250 disc.
    cv::randu(image, 40, 120);
    cv::circle(image, {30, 30}, 3, cv::Scalar(250), -1);
    cv::Mat separate;
    const cv::Mat mask = FillWhiteHoles4(image, separate, 5, 3, 200);
    ASSERT_GT(cv::countNonZero(mask), 0);

    cv::Mat inPlace = image.clone();
    // The source and destination are the same Mat. The result must match the separate-output fill
    // that used the same mask and the same third argument.
    FillWhiteHoles4WidthMask(inPlace, inPlace, 3, mask);
    EXPECT_EQ(cv::countNonZero(inPlace != separate), 0);
    EXPECT_LT(cv::mean(inPlace, mask)[0], 130.0);

    cv::Mat wrongSize = cv::Mat::zeros(10, 10, CV_8U);
    // A mask whose size differs from the image makes the call throw.
    EXPECT_THROW(FillWhiteHoles4WidthMask(image, inPlace, 3, wrongSize), cv::Exception);
}
