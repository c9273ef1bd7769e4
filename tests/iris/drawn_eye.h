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

// The reduced working image and what the circle searches take from it.
struct Working {
    double h = 1.0;
    cv::Mat small, filled, mask, ux, uy;
    cv::Rect pupilRegion;
    int dmin = 0, dmax = 0, lw = 0;
};

inline Working MakeWorking(const cv::Mat& image, const EyeSpec& e) {
    Working w;
    // The iris box of the detector: the iris's bounding square with a little margin.
    const int half = e.irisRadius * 112 / 100;
    const int x1 = e.irisCentre.x - half, x2 = e.irisCentre.x + half;
    const int y1 = e.irisCentre.y - half, y2 = e.irisCentre.y + half;
    w.h = std::min(1.0, 61.0 / (x2 - x1 + 1.0));
    const float h = static_cast<float>(w.h);
    cv::resize(image, w.small,
               cv::Size(static_cast<int>(image.cols * h), static_cast<int>(image.rows * h)), 0, 0,
               cv::INTER_LINEAR);
    w.mask = qzIrisAlg::FillWhiteHoles4(w.small, w.filled, 5, 3, w.small.rows * w.small.cols / 100);
    qzIrisAlg::ComputeUnitGradients(w.filled, w.ux, w.uy);

    const int pmin = static_cast<int>(41 * h + 0.5f), pmax = static_cast<int>(161 * h + 0.5f);
    const int bx1 = static_cast<int>(x1 * h), by1 = static_cast<int>(y1 * h);
    const int bx2 = std::min(static_cast<int>(x2 * h), w.small.cols - 1);
    const int by2 = std::min(static_cast<int>(y2 * h), w.small.rows - 1);
    w.lw = bx2 - bx1 + 1;
    const int lh = by2 - by1 + 1;
    w.pupilRegion = cv::Rect(bx1 + 3 * w.lw / 8, by1 + 3 * lh / 8, w.lw / 4, lh / 4);
    w.dmax = std::min(static_cast<int>(w.lw * 0.65f), pmax);
    w.dmin = std::max(static_cast<int>(w.lw * 0.1f), pmin);
    return w;
}

// The iris radius range searched around a pupil of working radius r.
inline void IrisRange(const Working& w, int r, int& low, int& high) {
    const float h = static_cast<float>(w.h);
    const int a = static_cast<int>(r / 0.65f + 0.5f), b = static_cast<int>(r / 0.1f + 0.5f);
    const int c = static_cast<int>(131 * h + 0.5f) / 2, d = static_cast<int>(361 * h + 0.5f) / 2;
    high = std::min(b, d);
    low = std::min(std::max(a, c), high);
    low = std::max(static_cast<int>(w.lw * 0.33), low);
    high = std::min(static_cast<int>(w.lw * 0.5), high);
}

// Full-size position of a working-image point, matching pixel centres of the two scales.
inline int ToFull(int v, int fullSize, int workSize, double h) {
    const float offset = static_cast<float>((1.0 / h - 1.0) * 0.5);
    return static_cast<int>(static_cast<float>((fullSize - 1) * v) / (workSize - 1) + offset);
}

inline qzIrisAlg::OsiCircle ToFull(const qzIrisAlg::OsiCircle& c, const cv::Mat& image,
                                   const Working& w) {
    return qzIrisAlg::OsiCircle(cv::Point(ToFull(c.getCenter().x, image.cols, w.small.cols, w.h),
                                          ToFull(c.getCenter().y, image.rows, w.small.rows, w.h)),
                                static_cast<int>(c.getRadius() / static_cast<float>(w.h)));
}

// The reflection-filled full-resolution crop around the coarse iris circle, with both
// coarse circles in crop pixels.
struct Crop {
    cv::Rect rect;
    cv::Mat work;
    qzIrisAlg::OsiCircle pupil, iris;
};

inline Crop MakeCrop(const cv::Mat& image, const Working& w, const qzIrisAlg::OsiCircle& workPupil,
                     const qzIrisAlg::OsiCircle& workIris) {
    Crop crop;
    const qzIrisAlg::OsiCircle pupil = ToFull(workPupil, image, w);
    const qzIrisAlg::OsiCircle iris = ToFull(workIris, image, w);
    const cv::Point ic = iris.getCenter();
    const int ir = iris.getRadius();
    const int f = 7 * ir > 1085 ? 180 : 7 * ir / 6;
    const int x0 = std::max(0, ic.x - f), y0 = std::max(0, ic.y - f);
    const int x1 = std::min(image.cols - 1, ic.x + f), y1 = std::min(image.rows - 1, ic.y + f);
    crop.rect = cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    cv::Mat fullMask;
    cv::resize(w.mask, fullMask, image.size(), 0, 0, cv::INTER_NEAREST);
    crop.work = image(crop.rect).clone();
    qzIrisAlg::FillWhiteHoles4WidthMask(crop.work, crop.work, 5, fullMask(crop.rect));
    crop.pupil = qzIrisAlg::OsiCircle(pupil.getCenter() - crop.rect.tl(), pupil.getRadius());
    crop.iris = qzIrisAlg::OsiCircle(ic - crop.rect.tl(), ir);
    return crop;
}

// The iris centre may move by a fifth of the pupil radius, to the nearest pixel.
inline int IrisShift(const qzIrisAlg::OsiCircle& pupil) {
    return static_cast<int>(pupil.getRadius() / 5.0f + 0.5f);
}

// The contour tracing's step for an iris radius: about 4 pixels of arc.
inline float IrisStep(int irisRadius) {
    return static_cast<float>(2 * 114.5915558373641 / irisRadius);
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

inline Localised Localise(const cv::Mat& image, const EyeSpec& e) {
    Localised out;
    const Working w = MakeWorking(image, e);
    out.h = w.h;
    out.workCols = w.small.cols;
    out.workRows = w.small.rows;
    qzIrisAlg::DetectPupil4(w.filled, w.ux, w.uy, w.dmin, w.dmax, w.pupilRegion, out.workPupil);
    const int r = out.workPupil.getRadius();
    int low = 0, high = 0;
    IrisRange(w, r, low, high);
    qzIrisAlg::DetectIrisFast3(w.filled, w.ux, w.uy, low, high, out.workPupil.getCenter(),
                               IrisShift(out.workPupil), out.workIris);

    Crop crop = MakeCrop(image, w, out.workPupil, out.workIris);
    out.crop = crop.rect;
    out.refinedPupil = crop.pupil;
    qzIrisAlg::RefinePupilCircle(crop.work, out.refinedPupil);

    cv::createCLAHE(1.0, cv::Size(8, 8))->apply(crop.work, crop.work);
    int rmin = 0, rmax = 0;
    qzIrisAlg::GetIrisCoarseContour4(crop.work, crop.iris, IrisStep(crop.iris.getRadius()),
                                     out.refinedPupil.getCenter(), rmin, rmax, out.irisAngles,
                                     out.irisContour);
    return out;
}

}  // namespace drawn_eye
