// Quality score of an eye image, 0 to 100: a product of factors judging the pupil (a glint
// inside, dark), the iris (brightness, sharpness, no bright pixels) and, in the full score, how
// much of the iris is visible, its size and its distance from the image border.
// Stateless and thread-safe. Images are CV_8UC1; masks CV_8UC1 holding 0 or 255.
#pragma once

#include <opencv2/core.hpp>

#include "iris_image_size.h"
#include "osiCircle.h"

namespace qzIrisAlg {

// The fast score from the 640 by 480 eye image, the iris box (only its width is read) and the
// coarse pupil circle in eye-image pixels, written to *quality (when not null).
void fastAssess(const cv::Mat& image, const cv::Rect& irisBox, const OsiCircle& pupil,
                int* quality);

// The full score of the cropped region, written to *quality (when not null); always returns 0.
// All masks have the image's size; region is the crop's place in the eye image. Inputs of
// mismatched sizes or types score 0.
int irisQualityAccess(const cv::Mat& image, const cv::Mat& pupilMask, const cv::Mat& refinedMask,
                      const cv::Mat& ringMask, const cv::Mat& segMask, const cv::Mat& contourMask,
                      const OsiCircle& irisCircle, const OsiCircle& pupilCircle,
                      const cv::Rect& region, int* quality);

// Exposure (pupil darkness times iris brightness) and sharpness, each 0 to 1, measured on the
// half ring below the pupil centre within the refined mask.
void judgeClarity(const cv::Mat& image, const cv::Mat& pupilMask, const cv::Mat& refinedMask,
                  const OsiCircle& irisCircle, const OsiCircle& pupilCircle, float* exposure,
                  float* sharpness);

// 1 without bright (above 200) pixels in the ring, down to 0.1.
void judgeReflection(const cv::Mat& image, const cv::Mat& ringMask, float* reflection);

// Visible share of the iris, its size in pixels and its distance from the eye image's border,
// each 0 to 1 (not a number when the masks are both empty).
void judgeValidIrisRegion(const cv::Mat& refinedMask, const cv::Mat& segMask,
                          const cv::Mat& contourMask, const cv::Rect& region, float* visible,
                          float* size, float* border);

// Smallest and largest column (row) holding 255; (1000, 0) when there is none.
void GetLeftRightOfMask(const cv::Mat& mask, int* left, int* right);
void GetTopBottomOfMask(const cv::Mat& mask, int* top, int* bottom);

}  // namespace qzIrisAlg
