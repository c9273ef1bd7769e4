// Gabor responses at the application points only. The point columns are the even image
// columns, so the padded image is split into its even and its odd columns: every tap then reads
// a contiguous stretch of 256 values, one per point column.
#include "encodePoints.h"

#include <vector>

#include "encodeCg.h"
#include "sparseCorrelation.h"
#include "tapSum.h"

namespace qzIrisAlg {

namespace {

constexpr int kNormRows = 64;
constexpr int kNormCols = 512;
constexpr int kBorder = 32;                               // half the widest kernel
constexpr int kHalfCols = (kNormCols + 2 * kBorder) / 2;  // 288 per column parity
constexpr int kRowStride = 2 * kHalfCols;                 // even columns, then odd ones

// The kernels' taps as offsets into the split layout from the value that point column 0 of a
// point row reads under the kernel centre, built once.
struct SplitKernels {
    std::vector<int> offsets[GABOR_FILTER_NUM];
    std::vector<float> weights[GABOR_FILTER_NUM];

    SplitKernels() {
        const auto& data = GaborFilterData();
        for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
            const cv::Mat kernel(g_gaborFilterRows[k], g_gaborFilterCols[k], CV_32FC1,
                                 const_cast<float*>(data[k]));
            for (const KernelTap& t : ToSparseKernel(kernel).taps) {
                // Point column c sits at padded column 2 c + kBorder; the tap reads 2 c + kBorder
                // + dx, the (c + (kBorder + dx) / 2)-th value of its parity.
                const int column = kBorder + t.dx;
                const int parity = column & 1;
                offsets[k].push_back(t.dy * kRowStride + parity * kHalfCols + (column >> 1));
                weights[k].push_back(t.weight);
            }
        }
    }
};

const SplitKernels& Kernels() {
    static const SplitKernels kernels;
    return kernels;
}

}  // namespace

void EncodePointGrid(const cv::Mat& image, cv::Mat& codeGrid) {
    CV_Assert(image.type() == CV_8UC1 && image.rows == kNormRows && image.cols == kNormCols);
    CV_Assert(codeGrid.type() == CV_8UC1 && codeGrid.rows == CODE_GRID_ROWS &&
              codeGrid.cols == APP_POINT_COLS);
    // The rows continue circularly, as AddBorders continues them; the kernels reach 4 rows up
    // and down from rows 6 to 45, which stay inside the image.
    std::vector<float> split(static_cast<size_t>(kNormRows) * kRowStride);
    for (int r = 0; r < kNormRows; ++r) {
        const uchar* s = image.ptr<uchar>(r);
        float* even = split.data() + static_cast<size_t>(r) * kRowStride;
        float* odd = even + kHalfCols;
        for (int j = 0; j < 2 * kHalfCols; ++j) {
            const int col = (j - kBorder + kNormCols) % kNormCols;
            (j % 2 == 0 ? even : odd)[j / 2] = static_cast<float>(s[col]);
        }
    }
    const SplitKernels& kernels = Kernels();
    const taps::TapSumFn sum = taps::BestTapSum();
    float response[APP_POINT_COLS];
    for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
        for (int r = 0; r < APP_POINT_ROWS; ++r) {
            const float* base = split.data() + static_cast<size_t>(kAppPointRows[r]) * kRowStride;
            sum(base, kernels.offsets[k].data(), kernels.weights[k].data(),
                static_cast<int>(kernels.offsets[k].size()), APP_POINT_COLS, response);
            uchar* out = codeGrid.ptr<uchar>(APP_POINT_ROWS * k + r);
            for (int c = 0; c < APP_POINT_COLS; ++c) out[c] = response[c] > 0.f ? 255 : 0;
        }
    }
}

}  // namespace qzIrisAlg
