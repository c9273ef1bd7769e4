// Shared helpers of the renderer tests: radial profiles and a small iris code.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "synth.h"

namespace synth_test {

// A wide-open, centred, sharp eye with few lashes: the edges of its truth are easy to see.
tolvane::synth::CaptureParams ClearEyeParams();

// Mean grey at offsets -reach..reach pixels around radius(angle) from centre, over the angles
// whose samples all lie where keep is set; rays = number of angles used.
std::vector<float> RadialProfile(const cv::Mat& img, const cv::Mat& keep_inside,
                                 const cv::Mat& avoid, cv::Point2f centre,
                                 float (*radius)(float angle, const void* ctx), const void* ctx,
                                 int reach, float max_abs_sin, int* rays);

// Offset (in pixels, sub-pixel) of the steepest rise of a profile around its middle.
float SteepestRise(const std::vector<float>& profile);

// Unwraps the iris ring of an eye image into 64 x 512 (rows pupil to limbus, columns angle)
// and returns the sign bits of Gabor responses at wavelengths 8 and 16 plus a usable mask.
void IrisCode(const tolvane::synth::EyeSample& s, cv::Mat* code, cv::Mat* mask);

// Smallest masked Hamming distance over column shifts -shift..shift.
double HammingDistance(const cv::Mat& code_a, const cv::Mat& mask_a, const cv::Mat& code_b,
                       const cv::Mat& mask_b, int shift);

}  // namespace synth_test
