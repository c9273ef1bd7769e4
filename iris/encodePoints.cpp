// Gabor responses at the application points only. The point columns are the even image
// columns, so the padded image is split into its even and its odd columns: every tap then reads
// a contiguous stretch of 256 values, one per point column.
#include "encodePoints.h"

#include <cfloat>
#include <cmath>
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
    // Responses closer to 0 than this may change sign under the dense filter's rounding, which
    // reaches about one float epsilon of the largest possible response (255 x the weights'
    // absolute sum) on these images; twice that leaves a margin of four or more.
    double tieMargin[GABOR_FILTER_NUM] = {};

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
                tieMargin[k] += 2.0 * FLT_EPSILON * 255.0 * std::fabs(t.weight);
            }
        }
    }
};

const SplitKernels& Kernels() {
    static const SplitKernels kernels;
    return kernels;
}

}  // namespace

void EncodePointGrid(const cv::Mat& image, const std::vector<cv::Mat>& kernels, cv::Mat& codeGrid) {
    CV_Assert(image.type() == CV_8UC1 && image.rows == kNormRows && image.cols == kNormCols);
    CV_Assert(codeGrid.type() == CV_8UC1 && codeGrid.rows == CODE_GRID_ROWS &&
              codeGrid.cols == APP_POINT_COLS && kernels.size() == GABOR_FILTER_NUM);
    // The rows continue circularly, as AddBorders continues them; the kernels reach 4 rows up
    // and down from rows 6 to 45, which stay inside the image.
    std::vector<double> split(static_cast<size_t>(kNormRows) * kRowStride);
    for (int r = 0; r < kNormRows; ++r) {
        const uchar* s = image.ptr<uchar>(r);
        double* even = split.data() + static_cast<size_t>(r) * kRowStride;
        double* odd = even + kHalfCols;
        for (int j = 0; j < 2 * kHalfCols; ++j) {
            const int col = (j - kBorder + kNormCols) % kNormCols;
            (j % 2 == 0 ? even : odd)[j / 2] = s[col];
        }
    }
    const SplitKernels& split_kernels = Kernels();
    const taps::WideTapSumFn sum = taps::BestWideTapSum();
    cv::Mat padded;  // made only when some response needs the dense filter
    double response[APP_POINT_COLS];
    for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
        const double margin = split_kernels.tieMargin[k];
        std::vector<cv::Point> ties;  // (point column, point row)
        for (int r = 0; r < APP_POINT_ROWS; ++r) {
            const double* base = split.data() + static_cast<size_t>(kAppPointRows[r]) * kRowStride;
            sum(base, split_kernels.offsets[k].data(), split_kernels.weights[k].data(),
                static_cast<int>(split_kernels.offsets[k].size()), APP_POINT_COLS, response);
            uchar* out = codeGrid.ptr<uchar>(APP_POINT_ROWS * k + r);
            for (int c = 0; c < APP_POINT_COLS; ++c) {
                out[c] = response[c] > 0.0 ? 255 : 0;
                if (std::fabs(response[c]) < margin) ties.emplace_back(c, r);
            }
        }
        if (ties.empty()) continue;
        if (padded.empty()) padded = AddBorders(image, kBorder);
        const cv::Mat dense = DenseResponse(padded, kernels[k]);
        for (const cv::Point& p : ties) {
            const float v = dense.at<float>(kAppPointRows[p.y], kBorder + 2 * p.x);
            codeGrid.at<uchar>(APP_POINT_ROWS * k + p.y, p.x) = v > 0.f ? 255 : 0;
        }
    }
}

}  // namespace qzIrisAlg
