// Localisation figures: the truth rows of a synthetic data set, the errors of the driver's
// circles against them and the shares of images within the limits.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace tolvane::locate {

struct Circle {
    double x = 0, y = 0, r = 0;  // centre and radius, eye-image pixels
};

// One row of labels.csv: the image and the truth circles of its eye.
struct LabelRow {
    std::string path;   // as written, relative to the data set folder
    bool open = false;  // has an eye and it is not closed
    Circle pupil, iris;
};

// Reads labels.csv (columns found by name in the header: path, has_eye, closed, pupil_x,
// pupil_y, pupil_r, iris_x, iris_y, iris_r). An empty string on success, else why the table
// was refused (a missing column, a row with fewer cells than the header, a cell that is not a
// number); rows is filled only on success.
std::string ReadLabels(std::istream& in, std::vector<LabelRow>& rows);

// Distances of one image's circles from the truth; radius differences are driver minus truth.
struct LocateErrors {
    double pupil_centre = 0, pupil_radius = 0, iris_centre = 0, iris_radius = 0;
};

LocateErrors CompareCircles(const LabelRow& truth, const Circle& pupil, const Circle& iris);

constexpr double kPupilLimit = 3.0;  // pixels, for both the centre and the radius
constexpr double kIrisLimit = 5.0;

// The outcome of one open-eye image: the driver's result and, when it got as far as the
// contours (result 0, -7, or -9 of the full quality gate), the errors of its circles.
struct Outcome {
    int result = 0;
    bool has_circles = false;
    LocateErrors errors;
};

bool PupilWithin(const Outcome& o);
bool IrisWithin(const Outcome& o);

// The summary line: counts, shares within the limits (over all images and over located ones;
// an image without circles is never within) and medians and 95th percentiles (nearest rank)
// of the absolute errors over located images. One JSON object, no newline.
std::string SummaryJson(const std::vector<Outcome>& outcomes);

}  // namespace tolvane::locate
