// Gabor encoder: the normalised iris (64 by 512) and its mask become a template payload.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "irisTemplate.h"

constexpr int GABOR_FILTER_NUM = 8;
constexpr int GABOR_SLOT_LEN = 585;  // 9 rows x 65 columns, the largest kernel

namespace qzIrisAlg {

// Normalised rows of the twelve point rows: three runs, 6..27 step 3, 31..35 step 4, 40..45 step 5.
inline constexpr int kAppPointRows[APP_POINT_ROWS] = {6, 9, 12, 15, 18, 21, 24, 27, 31, 35, 40, 45};

// Kernel sizes, and the kernels' values (rounded to six decimals) slot by slot, row by row
// from the start of each slot, the rest of a slot 0. Built once from the kernel rule on first
// use; read-only afterwards and safe to call from any thread.
extern const int g_gaborFilterRows[GABOR_FILTER_NUM];
extern const int g_gaborFilterCols[GABOR_FILTER_NUM];
const float (&GaborFilterData())[GABOR_FILTER_NUM][GABOR_SLOT_LEN];

class EncodeCg {
  public:
    EncodeCg();
    ~EncodeCg();

    // LoadGaborFilters, then GenerateApplicationPoints_512; always 0.
    int Init();
    // The 8 kernels as 9-row CV_32F matrices of 9, 9, 17, 17, 33, 33, 65 and 65 columns; 0.
    int LoadGaborFilters();
    // The 3072 application points (row, column), index 256 r + c; 0.
    int GenerateApplicationPoints_512();

    // image, mask: 64 by 512 CV_8UC1 (mask 0 or 255); feature: 1 by FEATURE_PAYLOAD_LEN CV_8UC1,
    // made by the caller, receives the payload. Inputs of other sizes or types leave feature
    // untouched. Thread-safe after Init (the kernels and points are only read).
    void Run(const cv::Mat& image, const cv::Mat& mask, cv::Mat& feature) const;

    const std::vector<cv::Mat>& kernels() const { return m_kernels; }
    const std::vector<std::pair<int, int>>& points() const { return m_points; }

  private:
    std::vector<cv::Mat> m_kernels;
    std::vector<std::pair<int, int>> m_points;
};

// codes (512 by 512 CV_8UC1, made by the caller): row 64 k + r, column c is 255 where kernel k's
// response at normalised pixel (r, c) is positive, else 0; rows wrap around the iris.
void IrisEncode(const cv::Mat& image, const std::vector<cv::Mat>& kernels, cv::Mat& codes);

// The response of one kernel over the whole padded image (CV_32F, the padded image's size):
// cv::filter2D, correlation, anchor at the kernel centre, BORDER_REFLECT_101.
cv::Mat DenseResponse(const cv::Mat& padded, const cv::Mat& kernel);

// src (CV_8UC1) with n columns added on each side, continuing the rows circularly
// (0 <= n <= src.cols; otherwise an empty matrix).
cv::Mat AddBorders(const cv::Mat& src, int n);

// values (1 by 28992 CV_8UC1, made by the caller): the mask at the 3072 application points, then
// the 96 by 270 wrapped code grid, one value (0 or 255) per byte.
void IrisAppPoints(const cv::Mat& codes, const cv::Mat& mask, cv::Mat& values);

// Packs the lowest bits of 8n values into n bytes, the first value in bit 0; nothing for n <= 0.
void BinaryByteToBit(uint8_t* src, uint8_t* dst, int n);

}  // namespace qzIrisAlg
