// Circle value: radius invariant, error text and the least-squares fit.
#include "osiCircle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "osiTrunc.h"

using qzIrisAlg::OsiCircle;

namespace {

// Returns the text of the runtime_error that setRadius throws, or "no error" if it returns
// normally; other exception types are not caught and fail the test.
std::string negativeRadiusMessage(OsiCircle& c, int radius) {
    try {
        c.setRadius(radius);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

// Zero is a valid radius, while a refused negative radius puts its value in the message and leaves
// the previous radius 9 and the centre unchanged.
TEST(OsiCircle, RadiusZeroAcceptedNegativeRefused) {
    OsiCircle c(cv::Point(3, 4), 7);
    c.setRadius(0);
    EXPECT_EQ(c.getRadius(), 0);
    c.setRadius(9);
    EXPECT_EQ(negativeRadiusMessage(c, -1), "Circle with negative radius : -1");
    EXPECT_EQ(negativeRadiusMessage(c, -3), "Circle with negative radius : -3");
    EXPECT_EQ(c.getRadius(), 9);
    EXPECT_EQ(c.getCenter(), cv::Point(3, 4));

    // The constructor applies the same rule.
    EXPECT_THROW(OsiCircle(cv::Point(1, 1), -2), std::runtime_error);
}

// setCircle stores the new centre before it rejects the radius, so a failed call leaves a mixed
// circle: the new centre with the old radius.
TEST(OsiCircle, SetCircleKeepsNewCentreOnNegativeRadius) {
    OsiCircle c(cv::Point(1, 2), 4);
    EXPECT_THROW(c.setCircle(cv::Point(5, 5), -1), std::runtime_error);
    EXPECT_EQ(c.getCenter(), cv::Point(5, 5));
    EXPECT_EQ(c.getRadius(), 4);
    // The x, y overload behaves the same way.
    EXPECT_THROW(c.setCircle(6, 7, -5), std::runtime_error);
    EXPECT_EQ(c.getCenter(), cv::Point(6, 7));
    c.setCircle(8, 9, 10);
    EXPECT_EQ(c.getCenter(), cv::Point(8, 9));
    EXPECT_EQ(c.getRadius(), 10);
}

// The square of side 2 has centre (1, 1) and radius sqrt 2 = 1.41, truncated to 1; the unit square
// spanning -1 to 0 has centre (-0.5, -0.5) and radius 0.71, and both truncate toward zero to 0.
TEST(OsiCircle, FitWorkedCases) {
    struct Row {
        const char* name;
        std::vector<cv::Point> points;
        cv::Point centre;
        int radius;
    };
    const Row rows[] = {
        {"four points on radius 10", {{10, 0}, {0, 10}, {-10, 0}, {0, -10}}, {0, 0}, 10},
        {"square of side 2", {{0, 0}, {2, 0}, {0, 2}, {2, 2}}, {1, 1}, 1},
        {"centre -0.5 truncates toward zero", {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}, {0, 0}, 0},
        {"empty list", {}, {0, 0}, 0},
        {"one point", {{12, 34}}, {0, 0}, 0},
        {"horizontal line", {{0, 7}, {3, 7}, {9, 7}}, {0, 0}, 0},
        {"vertical line", {{4, 1}, {4, 5}, {4, 9}}, {0, 0}, 0},
        {"circle off the origin", {{120, 200}, {200, 120}, {280, 200}, {200, 280}}, {200, 200}, 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from (99, 99) with radius 99 shows that degenerate input (empty, one point,
        // collinear) resets the circle to (0, 0) with radius 0 rather than leaving it unchanged.
        OsiCircle c(cv::Point(99, 99), 99);
        c.computeCircleFitting(row.points);
        EXPECT_EQ(c.getCenter(), row.centre);
        EXPECT_EQ(c.getRadius(), row.radius);
    }
}

// 360 points on a circle of radius 110.3, rounded to pixels; the fit lands within a pixel of the
// centre and of the radius, which truncation takes from 110.3 to 110.
TEST(OsiCircle, FitOfSampledCircle) {
    std::vector<cv::Point> pts;
    for (int i = 0; i < 360; ++i) {
        const double a = i * M_PI / 180.0;
        pts.emplace_back(static_cast<int>(std::lround(320 + 110.3 * std::cos(a))),
                         static_cast<int>(std::lround(240 - 110.3 * std::sin(a))));
    }
    OsiCircle c;
    c.computeCircleFitting(pts);
    EXPECT_NEAR(c.getCenter().x, 320, 1);
    EXPECT_NEAR(c.getCenter().y, 240, 1);
    EXPECT_NEAR(c.getRadius(), 110, 1);
}

// truncToInt truncates toward zero, maps NaN to 0 and saturates values beyond the int range,
// infinities included, for both float and double.
TEST(OsiCircle, ConversionRule) {
    using qzIrisAlg::truncToInt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(truncToInt(nan), 0);
    EXPECT_EQ(truncToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(truncToInt(2.9), 2);
    EXPECT_EQ(truncToInt(-2.9), -2);
    EXPECT_EQ(truncToInt(-0.5f), 0);
    EXPECT_EQ(truncToInt(3e9), 2147483647);
    EXPECT_EQ(truncToInt(-3e9), -2147483647 - 1);
    EXPECT_EQ(truncToInt(inf), 2147483647);
    EXPECT_EQ(truncToInt(-inf), -2147483647 - 1);
    EXPECT_EQ(truncToInt(3e9f), 2147483647);
    // Fractions just past the limits still truncate onto INT_MAX and INT_MIN rather than
    // overflowing.
    EXPECT_EQ(truncToInt(2147483647.5), 2147483647);
    EXPECT_EQ(truncToInt(-2147483648.5), -2147483647 - 1);
}
