// Correlation with a kernel held as the list of its non-zero taps, evaluated on a rectangle of
// the image: the fast form of filter2DRoiOCV for the sparse arc and disc kernels.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace qzIrisAlg {

// One non-zero kernel cell, as its offset from the kernel centre.
struct KernelTap {
    int dy;
    int dx;
    float weight;
};

// The non-zero cells of an odd-sized CV_32F kernel in row-major order (the order filter2D sums
// them in), offsets from the centre ((rows - 1) / 2, (cols - 1) / 2); with a mask (CV_8U, the
// kernel's size) only the cells where it is set, as if the kernel were 0 elsewhere.
// Consecutive non-zero cells of one kernel row.
struct TapRun {
    int dy;
    int dx;  // first cell
    int length;
};

struct SparseKernel {
    std::vector<KernelTap> taps;
    std::vector<TapRun> runs;
    bool unitWeights = true;  // every tap weighs 1: a sum of pixels
    int hx = 0;               // largest |dx| the kernel may reach: (cols - 1) / 2
    int hy = 0;
};
SparseKernel ToSparseKernel(const cv::Mat& kernel, const cv::Mat& mask = cv::Mat());

// output (region.height x region.width, CV_32F): at every region pixel p the float sum, in tap
// order, of weight x source(p + offset), source (CV_8UC1 or CV_32FC1) seen with
// BORDER_REFLECT_101 outside the image; the region may reach outside it. An 8-bit source under
// unit weights is summed by runs in integers, which gives the same, exact, value. Re-entrant.
void CorrelateSparse(const cv::Mat& source, const cv::Rect& region, const SparseKernel& kernel,
                     cv::Mat& output);

// filter2DRoiOCV(source, region, kernel, output, CV_32F) by the current step path: the
// reference, or CorrelateSparse with the kernel's non-zero taps.
void RegionResponse(const cv::Mat& source, const cv::Rect& region, const cv::Mat& kernel,
                    cv::Mat& output);
// The same with the kernel's values where mask (CV_8U, the kernel's size) is set, 0 elsewhere.
void RegionResponse(const cv::Mat& source, const cv::Rect& region, const cv::Mat& kernel,
                    const cv::Mat& mask, cv::Mat& output);

}  // namespace qzIrisAlg
