/*
 * Reads the labels table of synthetic eye images, compares located pupil and iris circles with the
 * labelled ones, and sums many outcomes into one JSON object. ReadLabels finds its nine columns by
 * header name, so their order in the file is free. CompareCircles turns one image's found circles
 * into centre distances and signed radius differences. PupilWithin and IrisWithin test those
 * against kPupilLimit and kIrisLimit. SummaryJson counts result codes and shares, then gives
 * medians and 95th percentiles of the absolute errors of located images only.
 */
#include "locate_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tolvane::locate {

namespace {

// Splits on every comma with no quoting, so a path holding a comma shifts every later cell; an
// empty line gives one empty cell and "a,,b" gives three.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells(1);
    for (char ch : line) {
        if (ch == ',')
            cells.emplace_back();
        else
            cells.back() += ch;
    }
    return cells;
}

// The whole text must parse: "3.5" passes, while "3.5px", "3 " and an empty cell fail, and so do
// nan and inf through the isfinite check.
bool ToNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Nearest-rank percentile of sorted values (q in (0, 1]); 0 for none.
double Percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    // With q 0.95 over 10 values, ceil(9.5) is 10, the largest value; over 20 values the rank is
    // 19. The clamp keeps a very small q from giving rank 0.
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

double Median(const std::vector<double>& sorted) {
    const size_t n = sorted.size();
    if (n == 0) return 0;
    // An even count takes the mean of the two middle values: {1, 2, 3, 4} gives 2.5.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Gives 0 instead of dividing by zero when nothing was counted.
double Share(int part, int whole) { return whole ? static_cast<double>(part) / whole : 0.0; }

}  // namespace

std::string ReadLabels(std::istream& in, std::vector<LabelRow>& rows) {
    static const char* const kNeeded[] = {"path",    "has_eye", "closed", "pupil_x", "pupil_y",
                                          "pupil_r", "iris_x",  "iris_y", "iris_r"};
    constexpr int kNumbers = 6;  // pupil_x .. iris_r, in this order after the first three
    std::string line;
    // The first line must be the header; a trailing carriage return is dropped here and on each
    // row, so CRLF files parse alike.
    if (!std::getline(in, line)) return "labels.csv is empty";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> header = Cells(line);
    size_t column[9];
    // Each needed name maps to the first header cell that equals it; columns not listed are
    // ignored.
    for (int k = 0; k < 9; ++k) {
        const auto it = std::find(header.begin(), header.end(), kNeeded[k]);
        if (it == header.end())
            return std::string("labels.csv has no column ") + kNeeded[k] +
                   " (is it the labels table of tolvane-synth?)";
        column[k] = static_cast<size_t>(it - header.begin());
    }
    std::vector<LabelRow> read;
    for (int number = 2; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> c = Cells(line);
        const std::string where = "labels.csv line " + std::to_string(number);
        // Only too few cells is refused; cells past the header's count are ignored.
        if (c.size() < header.size())
            return where + " has " + std::to_string(c.size()) + " cells where the header has " +
                   std::to_string(header.size());
        LabelRow row;
        row.path = c[column[0]];
        double has_eye = 0, closed = 0;
        if (row.path.empty()) return where + " has no path";
        if (!ToNumber(c[column[1]], &has_eye) || !ToNumber(c[column[2]], &closed))
            return where + ": has_eye and closed must be numbers";
        // Any nonzero has_eye with closed exactly 0 counts as open; only open rows must hold
        // circle numbers, so a closed row may leave them blank and its circles are not set here.
        row.open = has_eye != 0 && closed == 0;
        if (row.open) {
            double v[kNumbers];
            for (int k = 0; k < kNumbers; ++k) {
                if (!ToNumber(c[column[3 + k]], &v[k]))
                    return where + ": " + kNeeded[3 + k] + " is not a number";
            }
            row.pupil = {v[0], v[1], v[2]};
            row.iris = {v[3], v[4], v[5]};
        }
        read.push_back(row);
    }
    rows = std::move(read);
    return "";
}

LocateErrors CompareCircles(const LabelRow& truth, const Circle& pupil, const Circle& iris) {
    LocateErrors e;
    e.pupil_centre = std::hypot(pupil.x - truth.pupil.x, pupil.y - truth.pupil.y);
    // Radius errors keep their sign: a found radius of 20 against a labelled 22 gives -2. Centre
    // errors are distances and never negative.
    e.pupil_radius = pupil.r - truth.pupil.r;
    e.iris_centre = std::hypot(iris.x - truth.iris.x, iris.y - truth.iris.y);
    e.iris_radius = iris.r - truth.iris.r;
    return e;
}

// Both the centre distance and the size of the radius error must be within the limit; an outcome
// without circles never passes.
bool PupilWithin(const Outcome& o) {
    return o.has_circles && o.errors.pupil_centre <= kPupilLimit &&
           std::fabs(o.errors.pupil_radius) <= kPupilLimit;
}

bool IrisWithin(const Outcome& o) {
    return o.has_circles && o.errors.iris_centre <= kIrisLimit &&
           std::fabs(o.errors.iris_radius) <= kIrisLimit;
}

std::string SummaryJson(const std::vector<Outcome>& outcomes) {
    std::map<int, int> counts;
    int located = 0, pupil = 0, iris = 0, both = 0, lpupil = 0, liris = 0, lboth = 0;
    std::vector<double> errors[4];
    for (const Outcome& o : outcomes) {
        ++counts[o.result];
        // The all-image shares count every outcome, so a failed result that still has circles can
        // pass; the located_ shares and the error lists use result 0 only.
        const bool p = PupilWithin(o), i = IrisWithin(o), ok = o.result == 0;
        pupil += p, iris += i, both += p && i;
        if (!ok) continue;
        ++located;
        lpupil += p, liris += i, lboth += p && i;
        errors[0].push_back(o.errors.pupil_centre);
        errors[1].push_back(std::fabs(o.errors.pupil_radius));
        errors[2].push_back(o.errors.iris_centre);
        errors[3].push_back(std::fabs(o.errors.iris_radius));
    }
    const int n = static_cast<int>(outcomes.size());
    std::string json = "{\"images\": " + std::to_string(n) +
                       ", \"located\": " + std::to_string(located) + ", \"result_counts\": {";
    // std::map visits result codes in ascending order, so the object lists them by key, e.g.
    // {"-3": 1, "0": 40}.
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        json += (it == counts.begin() ? "\"" : ", \"") + std::to_string(it->first) +
                "\": " + std::to_string(it->second);
    }
    char buf[256];
    // The keys spell the limits 3 and 5 as fixed text, not read from kPupilLimit and kIrisLimit.
    // With no outcomes n is 0 and Share gives 0.
    std::snprintf(buf, sizeof(buf),
                  "}, \"pupil_within_3\": %.4f, \"iris_within_5\": %.4f, \"both_within\": %.4f, "
                  "\"located_pupil_within_3\": %.4f, \"located_iris_within_5\": %.4f, "
                  "\"located_both_within\": %.4f",
                  Share(pupil, n), Share(iris, n), Share(both, n), Share(lpupil, located),
                  Share(liris, located), Share(lboth, located));
    json += buf;
    static const char* const kNames[] = {"pupil_centre", "pupil_radius", "iris_centre",
                                         "iris_radius"};
    // Each list is sorted first, since Median and Percentile expect ascending values; with no
    // located image all eight figures print as 0.00.
    for (int k = 0; k < 4; ++k) {
        std::sort(errors[k].begin(), errors[k].end());
        std::snprintf(buf, sizeof(buf), ", \"median_%s_px\": %.2f, \"p95_%s_px\": %.2f", kNames[k],
                      Median(errors[k]), kNames[k], Percentile(errors[k], 0.95));
        json += buf;
    }
    return json + "}";
}

}  // namespace tolvane::locate
