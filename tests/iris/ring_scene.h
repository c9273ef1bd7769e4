// Test helper: a drawn eye region (dark pupil with a glint, textured iris, brighter sclera) with
// its circles and masks, as the segmentation hands them to normalisation, refinement and quality.
#pragma once

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "osiCircle.h"

namespace testing_iris {

struct Contour {
    std::vector<float> angles;
    std::vector<cv::Point> points;
};

// 512 points at k x 0.703125 degrees, (c.x + r cos a, c.y - r sin a) truncated toward zero.
inline Contour CircleContour(cv::Point c, int r) {
    Contour k;
    for (int i = 0; i < 512; ++i) {
        const float a = (static_cast<float>(i) / 512) * 2 * 3.1415927f;
        k.angles.push_back(a);
        k.points.emplace_back(static_cast<int>(c.x + r * std::cos(a)),
                              static_cast<int>(c.y - r * std::sin(a)));
    }
    return k;
}

struct RingScene {
    cv::Mat image;
    qzIrisAlg::OsiCircle pupil, iris;
    cv::Mat pupilMask;    // pupil disc
    cv::Mat contourMask;  // filled iris disc
    cv::Mat ringMask;     // iris disc without the pupil
    cv::Mat reflection;   // the glint

    RingScene(int size = 361, int pupilRadius = 40, int irisRadius = 110, int irisGrey = 110,
              uint64_t seed = 1) {
        const cv::Point c(size / 2, size / 2);
        pupil.setCircle(c, pupilRadius);
        iris.setCircle(c, irisRadius);
        image.create(size, size, CV_8UC1);
        cv::RNG rng(seed);
        rng.fill(image, cv::RNG::UNIFORM, 170, 190);
        cv::Mat texture(size, size, CV_8UC1);
        rng.fill(texture, cv::RNG::UNIFORM, irisGrey - 25, irisGrey + 25);
        cv::GaussianBlur(texture, texture, cv::Size(3, 3), 0);
        contourMask = cv::Mat::zeros(size, size, CV_8UC1);
        cv::circle(contourMask, c, irisRadius, cv::Scalar(255), -1);
        texture.copyTo(image, contourMask);
        pupilMask = cv::Mat::zeros(size, size, CV_8UC1);
        cv::circle(pupilMask, c, pupilRadius, cv::Scalar(255), -1);
        image.setTo(20, pupilMask);
        cv::circle(image, c + cv::Point(5, -5), 3, cv::Scalar(250), -1);
        reflection = cv::Mat::zeros(size, size, CV_8UC1);
        cv::circle(reflection, c + cv::Point(5, -5), 3, cv::Scalar(255), -1);
        ringMask = contourMask & ~pupilMask;
    }
};

}  // namespace testing_iris
