// Gabor encoder: kernels from the rule, application points, border wrapping and the payload.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "encodeCg.h"
#include "encodePoints.h"
#include "reference_steps.h"
#include "template_builder.h"

using namespace qzIrisAlg;

namespace {

// The defaults give the 64 by 512 shape the encoder reads. The upper bound of the uniform fill is
// exclusive, so the values run from 0 to 255.
cv::Mat RandomImage(uint32_t seed, int rows = 64, int cols = 512) {
    cv::Mat m(rows, cols, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

class EncodeTest : public ::testing::Test {
  protected:
    // Every test then starts from an initialised encoder, and a failing Init stops the test before
    // it runs.
    void SetUp() override { ASSERT_EQ(enc.Init(), 0); }

    // The feature starts zeroed, so any bit Run leaves alone reads as 0.
    cv::Mat Encode(const cv::Mat& image, const cv::Mat& mask) const {
        cv::Mat feature(1, FEATURE_PAYLOAD_LEN, CV_8UC1, cv::Scalar(0));
        enc.Run(image, mask, feature);
        return feature;
    }

    EncodeCg enc;
};

// Mask bits come first in the payload, one per application point, stored row by row.
int MaskBit(const cv::Mat& f, int r, int c) {
    return testing_iris::GetBit(f.ptr<uint8_t>(), r * APP_POINT_COLS + c);
}

// Code bits follow the mask bits, each code row CODE_GRID_COLS wide. Wrapped column 7 holds point
// 0, column 0 holds point 249, and column 263 holds point 0 again.
int CodeBit(const cv::Mat& f, int row, int wrappedCol) {
    return testing_iris::GetBit(
        f.ptr<uint8_t>(), APP_POINT_ROWS * APP_POINT_COLS + row * CODE_GRID_COLS + wrappedCol);
}

int CountMaskBits(const cv::Mat& f) {
    int n = 0;
    for (int r = 0; r < APP_POINT_ROWS; ++r)
        for (int c = 0; c < APP_POINT_COLS; ++c) n += MaskBit(f, r, c);
    return n;
}

}  // namespace

TEST_F(EncodeTest, KernelsShowTellingValues) {
    const auto& k = enc.kernels();
    ASSERT_EQ(k.size(), 8u);
    const int cols[] = {9, 9, 17, 17, 33, 33, 65, 65};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(k[i].type(), CV_32FC1);
        EXPECT_EQ(k[i].rows, 9);
        EXPECT_EQ(k[i].cols, cols[i]);
        // Each value is rounded to six decimals, so each can be off by at most 5e-7. That bounds
        // the sum of 9 times cols values.
        EXPECT_NEAR(cv::sum(k[i])[0], 0.0, 9 * cols[i] * 5e-7);
        // Each value is rounded to six decimals.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < cols[i]; ++x) {
                const float v = k[i].at<float>(y, x);
                EXPECT_EQ(v, static_cast<float>(std::round(v * 1e6) / 1e6));
            }
    }
    EXPECT_FLOAT_EQ(k[0].at<float>(4, 4), 0.984201f);
    EXPECT_FLOAT_EQ(k[0].at<float>(4, 3), -0.015799f);
    EXPECT_FLOAT_EQ(k[0].at<float>(4, 5), -0.015799f);
    for (auto [y, x] : {std::pair{0, 0}, {0, 8}, {8, 0}, {8, 8}})
        EXPECT_FLOAT_EQ(k[0].at<float>(y, x), -0.015699f);
    EXPECT_FLOAT_EQ(k[1].at<float>(4, 5), 0.749894f);
    EXPECT_FLOAT_EQ(k[1].at<float>(4, 3), -0.749894f);
    // Kernel 1 is odd: it takes opposite values either side of the centre and zero on its centre
    // column.
    for (int y = 0; y < 9; ++y) EXPECT_EQ(k[1].at<float>(y, 4), 0.f);
    EXPECT_FLOAT_EQ(k[6].at<float>(4, 32), 0.982717f);
    // A quarter wavelength from the centre the cosine is 0: the even kernels show minus their mean.
    const std::pair<int, float> means[] = {
        {0, 0.015799f}, {2, 0.016643f}, {4, 0.017069f}, {6, 0.017283f}};
    for (auto [kernel, mean] : means) {
        // For kernel 0, h is 4 and h / 4 is 1, so columns 5 and 3 are checked, matching the
        // earlier -0.015799. For kernel 6, h is 32 and the columns are 40 and 24.
        const int h = (k[kernel].cols - 1) / 2;
        EXPECT_FLOAT_EQ(k[kernel].at<float>(4, h + h / 4), -mean) << kernel;
        EXPECT_FLOAT_EQ(k[kernel].at<float>(4, h - h / 4), -mean) << kernel;
    }

    // The table's slots hold the kernels from their start, the rest 0.
    const auto& table = GaborFilterData();
    // Slots are row-major with the kernel's own width. Index 40 is row 4, column 4 of a 9-wide
    // kernel, and 81 is just past its 9 by 9 values. 584 is 8 times 65 plus 64, the last value of
    // kernel 7.
    EXPECT_EQ(table[0][4 * 9 + 4], k[0].at<float>(4, 4));
    EXPECT_EQ(table[0][81], 0.f);
    EXPECT_EQ(table[7][584], k[7].at<float>(8, 64));
}

TEST_F(EncodeTest, ApplicationPoints) {
    const auto& p = enc.points();
    // There are 12 point rows times 256 point columns. The columns are the even image columns from
    // 0 to 510.
    ASSERT_EQ(p.size(), 3072u);
    const int rows[] = {6, 9, 12, 15, 18, 21, 24, 27, 31, 35, 40, 45};
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(p[256 * r + c], std::make_pair(rows[r], 2 * c));
}

TEST_F(EncodeTest, CodeIsSignOfCircularCorrelation) {
    const cv::Mat image = RandomImage(1);
    cv::Mat codes(512, 512, CV_8UC1);
    // The code image stacks 8 bands of 64 rows, one band per kernel.
    IrisEncode(image, enc.kernels(), codes);
    int checked = 0;
    for (int k = 0; k < 8; ++k) {
        const cv::Mat& ker = enc.kernels()[k];
        const int h = (ker.cols - 1) / 2;
        for (int r = 0; r < 64; r += 7) {
            for (int c = 0; c < 512; c += 5) {
                double sum = 0;
                for (int y = -4; y <= 4; ++y) {
                    int rr = r + y;
                    // Rows reflect without repeating the edge: row -4 reads row 4, and row 67
                    // reads row 59. Columns wrap around the 512-wide ring.
                    if (rr < 0) rr = -rr;
                    if (rr > 63) rr = 126 - rr;
                    for (int x = -h; x <= h; ++x)
                        sum += ker.at<float>(y + 4, x + h) *
                               image.at<uint8_t>(rr, ((c + x) % 512 + 512) % 512);
                }
                // Sums this close to 0 can change sign with float rounding, so they are not
                // compared.
                if (std::fabs(sum) < 1e-2) continue;
                ASSERT_EQ(codes.at<uint8_t>(64 * k + r, c), sum > 0 ? 255 : 0)
                    << "kernel " << k << " at " << r << "," << c;
                ++checked;
            }
        }
    }
    // The sample is 10 rows times 103 columns times 8 kernels, 8240 sums. The bound makes sure the
    // skipped near-zero sums are only a small part.
    EXPECT_GT(checked, 5000);
}

TEST_F(EncodeTest, ShiftByTwoColumnsMovesOnePointColumn) {
    const cv::Mat image = RandomImage(2);
    cv::Mat mask = RandomImage(3);
    cv::threshold(mask, mask, 100, 255, cv::THRESH_BINARY);
    cv::Mat shiftedImage, shiftedMask;
    // Column x of the shifted images is column x - 2 of the originals.
    cv::hconcat(image.colRange(510, 512), image.colRange(0, 510), shiftedImage);
    cv::hconcat(mask.colRange(510, 512), mask.colRange(0, 510), shiftedMask);
    const cv::Mat f = Encode(image, mask);
    const cv::Mat g = Encode(shiftedImage, shiftedMask);
    int codeDiffs = 0;
    for (int c = 0; c < 256; ++c) {
        // Point c of the shifted encoding is point c - 1 of the original, wrapped so that point 0
        // takes point 255. There are 96 code rows, 8 kernels times 12 point rows.
        for (int r = 0; r < 12; ++r) ASSERT_EQ(MaskBit(g, r, c), MaskBit(f, r, (c + 255) % 256));
        for (int row = 0; row < 96; ++row)
            codeDiffs += CodeBit(g, row, c + 7) != CodeBit(f, row, (c + 255) % 256 + 7);
    }
    EXPECT_EQ(codeDiffs, 0);
}

TEST_F(EncodeTest, WrappedCodeColumnsRepeatPointColumns) {
    const cv::Mat f = Encode(RandomImage(4), cv::Mat(64, 512, CV_8UC1, cv::Scalar(255)));
    for (int row = 0; row < 96; ++row)
        for (int j = 0; j < 7; ++j) {
            // Columns 0 to 6 repeat points 249 to 255, and columns 263 to 269 repeat points 0 to
            // 6.
            ASSERT_EQ(CodeBit(f, row, j), CodeBit(f, row, 256 + j)) << row << " " << j;
            ASSERT_EQ(CodeBit(f, row, 263 + j), CodeBit(f, row, 7 + j)) << row << " " << j;
        }
}

TEST_F(EncodeTest, MaskReadOnlyAtApplicationPoints) {
    const cv::Mat image = RandomImage(5);
    cv::Mat one(64, 512, CV_8UC1, cv::Scalar(0));
    // Image row 35 is point row 9, and image column 154 is point column 77.
    one.at<uint8_t>(35, 2 * 77) = 255;
    cv::Mat f = Encode(image, one);
    EXPECT_EQ(CountMaskBits(f), 1);
    EXPECT_EQ(MaskBit(f, 9, 77), 1);

    cv::Mat odd(64, 512, CV_8UC1, cv::Scalar(0));
    // Only the odd columns are set, and points read only even columns, so no mask bit is set.
    for (int c = 1; c < 512; c += 2) odd.col(c).setTo(255);
    EXPECT_EQ(CountMaskBits(Encode(image, odd)), 0);
}

TEST_F(EncodeTest, RowsOutsideKernelReachChangeNothing) {
    const cv::Mat image = RandomImage(6);
    const cv::Mat mask(64, 512, CV_8UC1, cv::Scalar(255));
    const cv::Mat base = Encode(image, mask);
    for (auto [from, to] : {std::pair{0, 2}, {50, 64}}) {
        SCOPED_TRACE(from);
        cv::Mat changed = image.clone();
        changed.rowRange(from, to) = RandomImage(7, to - from);
        EXPECT_EQ(cv::norm(Encode(changed, mask), base, cv::NORM_INF), 0);
    }
    cv::Mat changed = image.clone();
    changed.row(2).setTo(0);  // reached by point row 6
    EXPECT_GT(cv::norm(Encode(changed, mask), base, cv::NORM_INF), 0);
}

TEST_F(EncodeTest, WrongSizesLeaveFeatureUntouched) {
    // The fill value 7 shows any byte that a refused call writes.
    cv::Mat feature(1, FEATURE_PAYLOAD_LEN, CV_8UC1, cv::Scalar(7));
    enc.Run(RandomImage(8, 64, 511), cv::Mat(64, 512, CV_8UC1, cv::Scalar(255)), feature);
    // The calls give a 511-column image, an empty mask, a 100-byte feature and, below, an encoder
    // that was never initialised.
    enc.Run(RandomImage(8), cv::Mat(), feature);
    cv::Mat small(1, 100, CV_8UC1, cv::Scalar(7));
    enc.Run(RandomImage(8), cv::Mat(64, 512, CV_8UC1, cv::Scalar(255)), small);
    EXPECT_EQ(cv::countNonZero(feature != 7), 0);
    EXPECT_EQ(cv::countNonZero(small != 7), 0);
    EncodeCg uninitialised;
    uninitialised.Run(RandomImage(8), cv::Mat(64, 512, CV_8UC1, cv::Scalar(255)), feature);
    EXPECT_EQ(cv::countNonZero(feature != 7), 0);
}

TEST_F(EncodeTest, SameResultFromSeveralThreads) {
    const cv::Mat image = RandomImage(9);
    const cv::Mat mask(64, 512, CV_8UC1, cv::Scalar(255));
    const cv::Mat expected = Encode(image, mask);
    std::vector<cv::Mat> results(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own result, and all of them share the one encoder through the
    // const Encode.
    for (auto& r : results) threads.emplace_back([&] { r = Encode(image, mask); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(cv::norm(r, expected, cv::NORM_INF), 0);
}

// The fast path's grid: the sign of each kernel's response at each application point, the
// response summed here in double around the circularly continued rows.
TEST_F(EncodeTest, PointGridIsTheSignOfTheResponseAtThePoints) {
    const cv::Mat image = RandomImage(11);
    cv::Mat grid(CODE_GRID_ROWS, APP_POINT_COLS, CV_8UC1);
    EncodePointGrid(image, enc.kernels(), grid);
    int checked = 0;
    for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
        const cv::Mat& ker = enc.kernels()[k];
        const int h = (ker.cols - 1) / 2;
        for (int r = 0; r < APP_POINT_ROWS; ++r) {
            for (int c = 0; c < APP_POINT_COLS; ++c) {
                double sum = 0;
                // No row reflection is needed here, because point rows 6 to 45 with a reach of 4
                // stay within rows 2 to 49. Adding 512 keeps column indices as low as -32 from
                // going negative.
                for (int y = -4; y <= 4; ++y)
                    for (int x = -h; x <= h; ++x)
                        sum += ker.at<float>(y + 4, x + h) *
                               image.at<uint8_t>(kAppPointRows[r] + y, (2 * c + x + 512) % 512);
                if (std::fabs(sum) < 1e-2) continue;
                ASSERT_EQ(grid.at<uint8_t>(APP_POINT_ROWS * k + r, c), sum > 0 ? 255 : 0)
                    << "kernel " << k << " at point " << r << "," << c;
                ++checked;
            }
        }
    }
    // 8 kernels times 3072 points is 24576 sums, so almost none may be skipped.
    EXPECT_GT(checked, 24000);
}

// Also where responses are exactly 0 (flat and saturated stretches), whose sign only the dense
// filter's rounding decides.
TEST_F(EncodeTest, FastAndReferencePathsGiveTheSamePayload) {
    struct Row {
        const char* name;
        cv::Mat image;
    };
    cv::Mat saturated = RandomImage(15);
    saturated.rowRange(0, 20).setTo(255);
    saturated.colRange(100, 180).setTo(255);
    const Row rows[] = {
        {"random 12", RandomImage(12)},
        {"random 13", RandomImage(13)},
        {"saturated stretches", saturated},
        {"flat 255", cv::Mat(64, 512, CV_8UC1, cv::Scalar(255))},
        {"flat 90", cv::Mat(64, 512, CV_8UC1, cv::Scalar(90))},
    };
    // The threshold turns the random image into a 0 or 255 mask that has about three fifths of its
    // pixels set.
    const cv::Mat mask = RandomImage(100) > 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const cv::Mat fast = Encode(row.image, mask);
        cv::Mat reference;
        {
            const testing_iris::ReferenceSteps steps;
            reference = Encode(row.image, mask);
        }
        EXPECT_EQ(cv::norm(fast, reference, cv::NORM_INF), 0);
    }
}

TEST(AddBorders, WrapsRows) {
    const cv::Mat src = RandomImage(10, 3, 5);
    for (int n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        cv::Mat expected;
        cv::copyMakeBorder(src, expected, 0, 0, n, n, cv::BORDER_WRAP);
        const cv::Mat got = AddBorders(src, n);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
    }
    // A negative count, a count larger than the width and an empty source all give an empty
    // result.
    EXPECT_TRUE(AddBorders(src, -1).empty());
    EXPECT_TRUE(AddBorders(src, 6).empty());
    EXPECT_TRUE(AddBorders(cv::Mat(), 0).empty());
}

TEST(BinaryByteToBit, LowestBitOfEachValue) {
    // The three output bytes start at 0xAA, so any byte a call leaves alone can be seen.
    uint8_t values[16] = {255, 2, 1, 0, 0, 0, 0, 129, 0, 0, 0, 0, 0, 0, 0, 3};
    uint8_t out[3] = {0xAA, 0xAA, 0xAA};
    BinaryByteToBit(values, out, 0);
    // A count of 0 or less writes nothing.
    BinaryByteToBit(values, out, -1);
    EXPECT_EQ(out[0], 0xAA);
    // The count is in output bytes, and bits are packed lowest first. The first 8 values give bits
    // 0, 2 and 7, which is 0x85. The second 8 give bit 7 from the value 3, which is 0x80. The
    // third byte stays 0xAA.
    BinaryByteToBit(values, out, 2);
    EXPECT_EQ(out[0], 0x85);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0xAA);
}

TEST(IrisAppPoints, ValuesLaidOutAsTheTemplate) {
    cv::Mat codes(512, 512, CV_8UC1), mask(64, 512, CV_8UC1);
    cv::RNG rng(11);
    rng.fill(codes, cv::RNG::UNIFORM, 0, 2);
    rng.fill(mask, cv::RNG::UNIFORM, 0, 2);
    codes *= 255;
    mask *= 255;
    cv::Mat values(1, FEATURE_PAYLOAD_LEN * 8, CV_8UC1, cv::Scalar(7));
    // The values start with the 3072 mask bytes, one per point. Then come 96 code rows of 270
    // columns, ordered by kernel and then by point row.
    IrisAppPoints(codes, mask, values);
    const int rows[] = {6, 9, 12, 15, 18, 21, 24, 27, 31, 35, 40, 45};
    const uint8_t* v = values.ptr<uint8_t>();
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(v[256 * r + c], mask.at<uint8_t>(rows[r], 2 * c));
    for (int k = 0; k < 8; ++k)
        for (int r = 0; r < 12; ++r)
            for (int col = 0; col < 270; ++col) {
                // Column 0 maps to point 249 and column 7 to point 0. Columns past 262 wrap back
                // to point 0.
                const int point = (col - 7 + 256) % 256;
                ASSERT_EQ(v[3072 + 270 * (12 * k + r) + col],
                          codes.at<uint8_t>(64 * k + rows[r], 2 * point))
                    << k << " " << r << " " << col;
            }
}
