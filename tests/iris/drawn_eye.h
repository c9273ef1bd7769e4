// A drawn near-infrared eye with known circles, and the localisation chain run on it the
// way the segmentation runs it: reduced working image, pupil and iris search, then the
// full-resolution refinement and contour tracing in the iris crop.
#pragma once

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "circleScore.h"
#include "circleSearch.h"
#include "fillWhiteHoles.h"
#include "irisContour.h"
#include "osiCircle.h"
#include "refinePupilCircle.h"

namespace drawn_eye {

struct EyeSpec {
    cv::Point irisCentre;
    int irisRadius;
    cv::Point pupilCentre;
    int pupilRadius;
    unsigned seed;
};

// Sclera 165, a textured mid-grey iris, a dark pupil with a bright glint inside it.
inline cv::Mat DrawEye(const EyeSpec& e) {
    cv::Mat image(480, 640, CV_8U, cv::Scalar(165));
    cv::Mat iris(480, 640, CV_8U);
    for (int y = 0; y < iris.rows; ++y) {
        for (int x = 0; x < iris.cols; ++x) {
            const double a = std::atan2(y - e.irisCentre.y, x - e.irisCentre.x);
            iris.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(
                105 + 14 * std::sin(a * 23 + e.seed) + 8 * std::sin(a * 57 + 0.05 * x));
        }
    }
    cv::Mat disc = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(disc, e.irisCentre, e.irisRadius, cv::Scalar(255), -1, cv::LINE_AA);
    iris.copyTo(image, disc > 127);
    cv::circle(image, e.pupilCentre, e.pupilRadius, cv::Scalar(28), -1, cv::LINE_AA);
    cv::circle(image, e.pupilCentre + cv::Point(e.pupilRadius / 3, -e.pupilRadius / 4), 5,
               cv::Scalar(252), -1, cv::LINE_AA);
    cv::Mat noise(image.size(), CV_16S);
    cv::RNG rng(e.seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat noisy;
    image.convertTo(noisy, CV_16S);
    noisy += noise;
    noisy.convertTo(image, CV_8U);
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
    return image;
}

struct Localised {
    double h = 1.0;
    int workCols = 0, workRows = 0;            // the working image's size
    qzIrisAlg::OsiCircle workPupil, workIris;  // working pixels
    cv::Rect crop;                             // the iris crop in eye-image pixels
    qzIrisAlg::OsiCircle refinedPupil;         // crop pixels
    std::vector<float> irisAngles;
    std::vector<cv::Point> irisContour;  // crop pixels
};

// Full-size position of a working-image point, matching pixel centres of the two scales.
inline int ToFull(int v, int fullSize, int workSize, double h) {
    const float offset = static_cast<float>((1.0 / h - 1.0) * 0.5);
    return static_cast<int>(static_cast<float>((fullSize - 1) * v) / (workSize - 1) + offset);
}

inline Localised Localise(const cv::Mat& image, const EyeSpec& e) {
    Localised out;
    // The iris box of the detector: the iris's bounding square with a little margin.
    const int half = e.irisRadius * 112 / 100;
    const int x1 = e.irisCentre.x - half, x2 = e.irisCentre.x + half;
    const int y1 = e.irisCentre.y - half, y2 = e.irisCentre.y + half;
    out.h = std::min(1.0, 61.0 / (x2 - x1 + 1.0));
    const float h = static_cast<float>(out.h);

    cv::Mat small, filled, ux, uy;
    cv::resize(image, small,
               cv::Size(static_cast<int>(image.cols * h), static_cast<int>(image.rows * h)), 0, 0,
               cv::INTER_LINEAR);
    out.workCols = small.cols;
    out.workRows = small.rows;
    const cv::Mat mask =
        qzIrisAlg::FillWhiteHoles4(small, filled, 5, 3, small.rows * small.cols / 100);
    qzIrisAlg::ComputeUnitGradients(filled, ux, uy);

    const int pmin = static_cast<int>(41 * h + 0.5f), pmax = static_cast<int>(161 * h + 0.5f);
    const int bx1 = static_cast<int>(x1 * h), by1 = static_cast<int>(y1 * h);
    const int bx2 = std::min(static_cast<int>(x2 * h), small.cols - 1);
    const int by2 = std::min(static_cast<int>(y2 * h), small.rows - 1);
    const int lw = bx2 - bx1 + 1, lh = by2 - by1 + 1;
    const cv::Rect region(bx1 + 3 * lw / 8, by1 + 3 * lh / 8, lw / 4, lh / 4);
    const int dmax = std::min(static_cast<int>(lw * 0.65f), pmax);
    const int dmin = std::max(static_cast<int>(lw * 0.1f), pmin);
    qzIrisAlg::DetectPupil4(filled, ux, uy, dmin, dmax, region, out.workPupil);

    const int r = out.workPupil.getRadius();
    const int a = static_cast<int>(r / 0.65f + 0.5f), b = static_cast<int>(r / 0.1f + 0.5f);
    const int c = static_cast<int>(131 * h + 0.5f) / 2, d = static_cast<int>(361 * h + 0.5f) / 2;
    int high = std::min(b, d);
    int low = std::min(std::max(a, c), high);
    low = std::max(static_cast<int>(lw * 0.33), low);
    high = std::min(static_cast<int>(lw * 0.5), high);
    qzIrisAlg::DetectIrisFast3(filled, ux, uy, low, high, out.workPupil.getCenter(),
                               static_cast<int>(r / 5.0f + 0.5f), out.workIris);

    auto toFull = [&](const qzIrisAlg::OsiCircle& w) {
        return qzIrisAlg::OsiCircle(
            cv::Point(ToFull(w.getCenter().x, image.cols, small.cols, out.h),
                      ToFull(w.getCenter().y, image.rows, small.rows, out.h)),
            static_cast<int>(w.getRadius() / h));
    };
    qzIrisAlg::OsiCircle pupil = toFull(out.workPupil);
    qzIrisAlg::OsiCircle iris = toFull(out.workIris);
    cv::Mat fullMask;
    cv::resize(mask, fullMask, image.size(), 0, 0, cv::INTER_NEAREST);

    // The iris crop around the coarse iris circle.
    const cv::Point ic = iris.getCenter();
    const int ir = iris.getRadius();
    const int f = 7 * ir > 1085 ? 180 : 7 * ir / 6;
    const int cx0 = std::max(0, ic.x - f), cy0 = std::max(0, ic.y - f);
    const int cx1 = std::min(image.cols - 1, ic.x + f), cy1 = std::min(image.rows - 1, ic.y + f);
    out.crop = cv::Rect(cx0, cy0, cx1 - cx0 + 1, cy1 - cy0 + 1);
    cv::Mat work = image(out.crop).clone();
    qzIrisAlg::FillWhiteHoles4WidthMask(work, work, 5, fullMask(out.crop));

    out.refinedPupil = qzIrisAlg::OsiCircle(pupil.getCenter() - out.crop.tl(), pupil.getRadius());
    qzIrisAlg::RefinePupilCircle(work, out.refinedPupil);

    cv::createCLAHE(1.0, cv::Size(8, 8))->apply(work, work);
    const qzIrisAlg::OsiCircle cropIris(ic - out.crop.tl(), ir);
    const float step = static_cast<float>(2 * 114.5915558373641 / ir);
    int rmin = 0, rmax = 0;
    qzIrisAlg::GetIrisCoarseContour4(work, cropIris, step, out.refinedPupil.getCenter(), rmin, rmax,
                                     out.irisAngles, out.irisContour);
    return out;
}

}  // namespace drawn_eye
