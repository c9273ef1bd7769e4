// Gabor encoder: eight kernels filter the normalised iris around its rows; the signs of their
// responses at the application points are the code bits.
#include "encodeCg.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "encodePoints.h"
#include "stepPath.h"

namespace qzIrisAlg {

namespace {

constexpr int kNormRows = 64;
constexpr int kNormCols = 512;
constexpr int kKernelRows = 9;
constexpr int kPayloadValues = FEATURE_PAYLOAD_LEN * 8;    // 28992
constexpr int kPointColStep = kNormCols / APP_POINT_COLS;  // 2

// Builds the eight kernels once. Row y and column x get a cosine (even k) or a sine (odd k) with
// one period over the half width h, under the envelope 10^(-2 (x/h)^2 - 2 (y/4)^2), which falls to
// 1e-4 at the corners. E.g. for k 2 there are 17 columns and h is 8, so x 4 gives phase pi. Values
// are rounded to six decimals and stored row-major, with cols as the stride.
struct GaborTable {
    float data[GABOR_FILTER_NUM][GABOR_SLOT_LEN] = {};

    GaborTable() {
        for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
            const int cols = g_gaborFilterCols[k];
            const int h = (cols - 1) / 2;
            const bool even = k % 2 == 0;
            double v[kKernelRows][GABOR_SLOT_LEN / kKernelRows];
            // sum collects every value; the odd kernels are antisymmetric in x, so their sum is
            // already zero.
            double sum = 0;
            for (int y = -4; y <= 4; ++y) {
                for (int x = -h; x <= h; ++x) {
                    const double xr = static_cast<double>(x) / h;
                    const double yr = y / 4.0;
                    const double envelope = std::pow(10.0, -2 * xr * xr - 2 * yr * yr);
                    const double phase = 2 * M_PI * x / h;
                    const double t = (even ? std::cos(phase) : std::sin(phase)) * envelope;
                    v[y + 4][x + h] = t;
                    sum += t;
                }
            }
            // The even kernels lose their mean so that a flat image gives no response.
            const double mean = even ? sum / (kKernelRows * cols) : 0.0;
            for (int r = 0; r < kKernelRows; ++r)
                for (int c = 0; c < cols; ++c)
                    data[k][r * cols + c] =
                        static_cast<float>(std::round((v[r][c] - mean) * 1e6) / 1e6);
        }
    }
};

bool IsByteImage(const cv::Mat& m, int rows, int cols) {
    return m.type() == CV_8UC1 && m.rows == rows && m.cols == cols;
}

// The mask at the application points, 12 by 256.
cv::Mat MaskGrid(const cv::Mat& mask) {
    // Takes every second column of the normalised image, at the rows kAppPointRows lists.
    cv::Mat maskGrid(APP_POINT_ROWS, APP_POINT_COLS, CV_8UC1);
    for (int r = 0; r < APP_POINT_ROWS; ++r)
        for (int c = 0; c < APP_POINT_COLS; ++c)
            maskGrid.at<uint8_t>(r, c) = mask.at<uint8_t>(kAppPointRows[r], kPointColStep * c);
    return maskGrid;
}

// values: the mask grid row by row, then the code grid wrapped by CODE_WRAP_COLS on each side.
void PackGrids(const cv::Mat& maskGrid, const cv::Mat& codeGrid, cv::Mat& values) {
    // No sizes are checked here: values must hold maskGrid.total() plus wrapped.total() bytes.
    const cv::Mat wrapped = AddBorders(codeGrid, CODE_WRAP_COLS);
    uint8_t* out = values.ptr<uint8_t>();
    std::copy(maskGrid.datastart, maskGrid.dataend, out);
    std::copy(wrapped.datastart, wrapped.dataend, out + maskGrid.total());
}

}  // namespace

const int g_gaborFilterRows[GABOR_FILTER_NUM] = {9, 9, 9, 9, 9, 9, 9, 9};
const int g_gaborFilterCols[GABOR_FILTER_NUM] = {9, 9, 17, 17, 33, 33, 65, 65};

const float (&GaborFilterData())[GABOR_FILTER_NUM][GABOR_SLOT_LEN] {
    // Built on the first call; C++ makes that initialisation run once even with concurrent
    // callers.
    static const GaborTable table;
    return table.data;
}

EncodeCg::EncodeCg() {}

EncodeCg::~EncodeCg() {}

int EncodeCg::Init() {
    const int rc = LoadGaborFilters();
    // Application points are generated only when the kernels load, which here always succeeds.
    if (rc == 0) GenerateApplicationPoints_512();
    return rc;
}

int EncodeCg::LoadGaborFilters() {
    const auto& data = GaborFilterData();
    m_kernels.assign(GABOR_FILTER_NUM, cv::Mat());
    for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
        // clone gives each kernel its own buffer rather than one aliasing the shared table.
        m_kernels[k] = cv::Mat(g_gaborFilterRows[k], g_gaborFilterCols[k], CV_32FC1,
                               const_cast<float*>(data[k]))
                           .clone();
    }
    return 0;
}

int EncodeCg::GenerateApplicationPoints_512() {
    struct Run {
        int from, to, step;
    };
    // Rows 6, 9, ..., 27 (8 rows), 31 and 35, then 40 and 45 make twelve rows. Each row has the
    // 256 even columns 0..510, so there are 3072 points in all.
    const Run runs[] = {{6, 27, 3}, {31, 35, 4}, {40, 45, 5}};
    m_points.clear();
    m_points.reserve(APP_POINT_ROWS * APP_POINT_COLS);
    for (const Run& run : runs)
        for (int row = run.from; row <= run.to; row += run.step)
            for (int col = 0; col < kNormCols; col += kPointColStep)
                m_points.emplace_back(row, col);
    return 0;
}

void EncodeCg::Run(const cv::Mat& image, const cv::Mat& mask, cv::Mat& feature) const {
    if (!IsByteImage(image, kNormRows, kNormCols) || !IsByteImage(mask, kNormRows, kNormCols) ||
        feature.type() != CV_8UC1 || feature.total() != FEATURE_PAYLOAD_LEN ||
        !feature.isContinuous() || m_kernels.size() != GABOR_FILTER_NUM) {
        // Any bad input returns with feature untouched.
        return;
    }
    cv::Mat values(1, kPayloadValues, CV_8UC1);
    // Both paths end in PackGrids, so values has the same layout either way. The reference filters
    // every pixel and samples afterwards; the other fills the code grid directly through
    // EncodePointGrid.
    if (CurrentStepPath() == StepPath::Reference) {
        cv::Mat codes(kNormRows * GABOR_FILTER_NUM, kNormCols, CV_8UC1);
        IrisEncode(image, m_kernels, codes);
        IrisAppPoints(codes, mask, values);
    } else {
        cv::Mat codeGrid(CODE_GRID_ROWS, APP_POINT_COLS, CV_8UC1);
        EncodePointGrid(image, m_kernels, codeGrid);
        PackGrids(MaskGrid(mask), codeGrid, values);
    }
    // Packs eight values into each output byte, so the FEATURE_PAYLOAD_LEN bytes of feature take
    // all kPayloadValues values.
    BinaryByteToBit(values.ptr<uint8_t>(), feature.ptr<uint8_t>(), feature.rows * feature.cols);
}

void IrisEncode(const cv::Mat& image, const std::vector<cv::Mat>& kernels, cv::Mat& codes) {
    if (image.empty() || image.type() != CV_8UC1 || kernels.empty() ||
        !IsByteImage(codes, image.rows * static_cast<int>(kernels.size()), image.cols)) {
        return;
    }
    int widest = 0;
    for (const cv::Mat& k : kernels) widest = std::max(widest, k.cols);
    // Columns wrap around (the widest kernel, 65, needs 32 on each side), so filters cross the
    // angular seam; rows at the top and bottom are reflected by filter2D.
    const int b = (widest - 1) / 2;
    const cv::Mat padded = AddBorders(image, b);
    if (padded.empty()) return;
    for (size_t k = 0; k < kernels.size(); ++k) {
        cv::Mat bits;
        // Strictly positive responses become 255, and zero and negative ones become 0. Kernel k's
        // bits fill rows k * image.rows onwards.
        cv::threshold(DenseResponse(padded, kernels[k]), bits, 0, 255, cv::THRESH_BINARY);
        cv::Mat dst =
            codes.rowRange(static_cast<int>(k) * image.rows, static_cast<int>(k + 1) * image.rows);
        bits.colRange(b, b + image.cols).convertTo(dst, CV_8U);
    }
}

cv::Mat DenseResponse(const cv::Mat& padded, const cv::Mat& kernel) {
    cv::Mat response;
    cv::filter2D(padded, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    return response;
}

cv::Mat AddBorders(const cv::Mat& src, int n) {
    if (src.empty() || src.type() != CV_8UC1 || n < 0 || n > src.cols) return cv::Mat();
    cv::Mat dst;
    // copyMakeBorder only sizes dst and copies the centre; the loop overwrites both borders with
    // wrapped columns. For 512 columns and n 3, the left border takes columns 509..511 and the
    // right border 0..2.
    cv::copyMakeBorder(src, dst, 0, 0, n, n, cv::BORDER_REPLICATE);
    const int cols = src.cols;
    for (int r = 0; r < src.rows; ++r) {
        const uint8_t* s = src.ptr<uint8_t>(r);
        uint8_t* d = dst.ptr<uint8_t>(r);
        for (int j = 0; j < n; ++j) {
            d[j] = s[cols - n + j];
            d[cols + n + j] = s[j];
        }
    }
    return dst;
}

void IrisAppPoints(const cv::Mat& codes, const cv::Mat& mask, cv::Mat& values) {
    if (!IsByteImage(codes, kNormRows * GABOR_FILTER_NUM, kNormCols) ||
        !IsByteImage(mask, kNormRows, kNormCols) || values.type() != CV_8UC1 ||
        values.total() != kPayloadValues || !values.isContinuous()) {
        return;
    }
    cv::Mat codeGrid(CODE_GRID_ROWS, APP_POINT_COLS, CV_8UC1);
    for (int r = 0; r < APP_POINT_ROWS; ++r) {
        for (int c = 0; c < APP_POINT_COLS; ++c) {
            for (int k = 0; k < GABOR_FILTER_NUM; ++k) {
                // The code grid is kernel-major: kernel k's sampled rows start at grid row
                // APP_POINT_ROWS * k.
                codeGrid.at<uint8_t>(APP_POINT_ROWS * k + r, c) =
                    codes.at<uint8_t>(kNormRows * k + kAppPointRows[r], kPointColStep * c);
            }
        }
    }
    PackGrids(MaskGrid(mask), codeGrid, values);
}

void BinaryByteToBit(uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) {
        uint8_t byte = 0;
        // Only the lowest bit of each byte counts, with the first byte in bit 0: 255, 0, 255, 255,
        // 0, 0, 0, 0 gives 13. src must hold 8 n bytes.
        for (int j = 0; j < 8; ++j) byte |= static_cast<uint8_t>((src[8 * i + j] & 1) << j);
        dst[i] = byte;
    }
}

}  // namespace qzIrisAlg
