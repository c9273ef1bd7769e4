// Localisation figures: reading the truth table, the limits and the summary line.
#include "locate_stats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tolvane::locate;

const char* const kHeader =
    "path,subject,has_eye,closed,pupil_x,pupil_y,pupil_r,iris_x,iris_y,iris_r\n";

TEST(LocateLabels, ReadsColumnsByNameAndMarksOpenEyes) {
    // The columns come reversed and behind an extra seed column, so each value must be found by
    // its header name; lines end in CRLF or LF and one line is blank.
    std::istringstream in(std::string("seed,") +
                          "iris_r,iris_y,iris_x,pupil_r,pupil_y,pupil_x,closed,has_eye,path\r\n"
                          "7,100.5,240,320,30.25,241,321,0,1,eyes/a.png\r\n"
                          "8,0,0,0,0,0,0,1,1,eyes/closed.png\n"
                          "\n"
                          "9,x,x,x,x,x,x,0,0,eyes/neg.png\n");
    std::vector<LabelRow> rows;
    ASSERT_EQ(ReadLabels(in, rows), "");
    // Four data lines give three rows because the blank line yields none.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, "eyes/a.png");
    EXPECT_TRUE(rows[0].open);
    EXPECT_DOUBLE_EQ(rows[0].pupil.x, 321);
    EXPECT_DOUBLE_EQ(rows[0].pupil.y, 241);
    EXPECT_DOUBLE_EQ(rows[0].pupil.r, 30.25);
    EXPECT_DOUBLE_EQ(rows[0].iris.x, 320);
    EXPECT_DOUBLE_EQ(rows[0].iris.r, 100.5);
    EXPECT_FALSE(rows[1].open);
    EXPECT_FALSE(rows[2].open);  // no eye: its circles are not read
}

TEST(LocateLabels, RefusesMalformedTables) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"path,has_eye,closed,pupil_x,pupil_y,pupil_r,iris_x,iris_y\n", "no column iris_r"},
        {"\na,1,0,1,2,3,4,5,6,7\n", "no column path"},
        {"eyes/a.png,1,1,0,1,2,3,4,5\n", "line 2 has 9 cells"},
        {"eyes/a.png,1,1,0,1,2,3,4,5,6\neyes/b.png,1\n", "line 3 has 2 cells"},
        {"eyes/a.png,1,1,0,1,2,3,4,5,6x\n", "iris_r is not a number"},
        {"eyes/a.png,1,1,0,1,,3,4,5,6\n", "pupil_y is not a number"},
        {"eyes/a.png,1,yes,0,1,2,3,4,5,6\n", "has_eye and closed"},
        {",1,1,0,1,2,3,4,5,6\n", "no path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        // Texts that are empty, begin with a blank line or begin with their own path header are
        // read as written; every other case gets kHeader in front.
        std::istringstream in(
            text.empty() || text[0] == '\n' || text.rfind("path", 0) == 0 ? text : kHeader + text);
        // One default row comes first so that a refused table can be seen to leave the vector as
        // it was, neither cleared nor extended.
        std::vector<LabelRow> rows = {LabelRow()};
        const std::string why = ReadLabels(in, rows);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(rows.size(), 1u);  // untouched
    }
}

Outcome Make(int result, bool circles, double pc, double pr, double ic, double ir) {
    Outcome o;
    o.result = result;
    o.has_circles = circles;
    o.errors = {pc, pr, ic, ir};
    return o;
}

TEST(LocateSummary, CountsSharesAtTheLimitsAndOverLocatedImages) {
    LabelRow truth;
    truth.pupil = {100, 100, 30};
    truth.iris = {102, 100, 110};
    // Centre error is the distance between centres and radius error is found minus truth: pupil
    // sqrt(3² + 4²) = 5 and 28 − 30 = −2, iris 0 and 116 − 110 = 6.
    const LocateErrors e = CompareCircles(truth, {103, 104, 28}, {102, 100, 116});
    EXPECT_DOUBLE_EQ(e.pupil_centre, 5);
    EXPECT_DOUBLE_EQ(e.pupil_radius, -2);
    EXPECT_DOUBLE_EQ(e.iris_centre, 0);
    EXPECT_DOUBLE_EQ(e.iris_radius, 6);

    // The limits of 3 px for the pupil and 5 px for the iris are inclusive and taken on absolute
    // values. Pupil is within for items 0, 2, 3, 4 (4/6 = 0.6667), iris for 0, 1, 4 (0.5000) and
    // both for 0 and 4 (0.3333). Among the four with result 0 the shares are 3/4, 2/4 and 1/4.
    const std::vector<Outcome> outcomes = {
        Make(0, true, 3.0, -3.0, 5.0, 5.0),   // both exactly at the limits
        Make(0, true, 1.0, 3.5, 1.0, -1.0),   // pupil radius over
        Make(0, true, 0.0, 0.0, 5.5, 0.0),    // iris centre over
        Make(0, true, 2.0, 1.0, 2.0, -6.0),   // iris radius over
        Make(-9, true, 0.5, 0.5, 0.5, 0.5),   // within, but refused by the quality gate
        Make(-4, false, 0.0, 0.0, 0.0, 0.0),  // never within without circles
    };
    EXPECT_TRUE(PupilWithin(outcomes[0]) && IrisWithin(outcomes[0]));
    EXPECT_FALSE(PupilWithin(outcomes[5]) || IrisWithin(outcomes[5]));
    // Medians and 95th percentiles use only the four located images, with radii as absolute
    // values: pupil centres 0, 1, 2, 3 give a median of 1.50 and pupil radii 0, 1, 3, 3.5 give
    // 2.00. With four values the 95th percentile is the largest. Result counts are keyed in
    // ascending numeric order.
    const std::string json = SummaryJson(outcomes);
    for (const char* part :
         {"{\"images\": 6, \"located\": 4, \"result_counts\": {\"-9\": 1, \"-4\": 1, \"0\": 4}",
          "\"pupil_within_3\": 0.6667", "\"iris_within_5\": 0.5000", "\"both_within\": 0.3333",
          "\"located_pupil_within_3\": 0.7500", "\"located_iris_within_5\": 0.5000",
          "\"located_both_within\": 0.2500", "\"median_pupil_centre_px\": 1.50",
          "\"p95_pupil_centre_px\": 3.00", "\"median_pupil_radius_px\": 2.00",
          "\"p95_pupil_radius_px\": 3.50", "\"median_iris_centre_px\": 3.50",
          "\"p95_iris_radius_px\": 6.00}"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
    EXPECT_EQ(SummaryJson({}).find("{\"images\": 0, \"located\": 0, \"result_counts\": {}, "
                                   "\"pupil_within_3\": 0.0000"),
              0u);
}

}  // namespace
