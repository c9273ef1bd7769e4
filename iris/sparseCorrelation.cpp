// Sparse-tap correlation on a region: only the responses used, only the taps that count.
#include "sparseCorrelation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <opencv2/core/base.hpp>

#include "filter2DRoi.h"
#include "stepPath.h"
#include "tapSum.h"

namespace qzIrisAlg {

namespace {

// The region widened by the kernel's reach: a view when it lies inside the image, else a copy
// with the reflected extension filled in.
cv::Mat WidenedPiece(const cv::Mat& source, const cv::Rect& widened) {
    // When the widened rectangle lies wholly inside the image, the intersection equals it and the
    // piece is a view with the source's row step; no pixel is copied.
    if ((widened & cv::Rect(0, 0, source.cols, source.rows)) == widened) return source(widened);
    cv::Mat piece(widened.size(), source.type());
    const size_t elem = source.elemSize();
    std::vector<int> cols(widened.width);
    // Column sources are worked out once for all rows. BORDER_REFLECT_101 mirrors without
    // repeating the edge: with 10 columns, x = -1 reads column 1, x = -2 reads column 2 and x = 10
    // reads column 8.
    for (int x = 0; x < widened.width; ++x)
        cols[x] = cv::borderInterpolate(widened.x + x, source.cols, cv::BORDER_REFLECT_101);
    for (int y = 0; y < widened.height; ++y) {
        const int sy = cv::borderInterpolate(widened.y + y, source.rows, cv::BORDER_REFLECT_101);
        const uchar* s = source.ptr(sy);
        uchar* d = piece.ptr(y);
        for (int x = 0; x < widened.width; ++x)
            std::copy(s + cols[x] * elem, s + (cols[x] + 1) * elem, d + x * elem);
    }
    return piece;
}

void CorrelateFloat(const cv::Mat& piece, const SparseKernel& kernel, cv::Mat& output) {
    // step1 counts elements, not bytes. For a view it is the parent image's row length, so the
    // offsets reach the right rows of the piece.
    const int step = static_cast<int>(piece.step1());
    std::vector<int> offsets;
    std::vector<float> weights;
    offsets.reserve(kernel.taps.size());
    weights.reserve(kernel.taps.size());
    for (const KernelTap& t : kernel.taps) {
        // Output pixel (y, x) is centred at piece (y + hy, x + hx), so tap (dy, dx) lies hy + dy
        // rows and hx + dx columns from piece (y, x).
        offsets.push_back((kernel.hy + t.dy) * step + kernel.hx + t.dx);
        weights.push_back(t.weight);
    }
    const taps::TapSumFn sum = taps::BestTapSum();
    for (int y = 0; y < output.rows; ++y) {
        sum(piece.ptr<float>(y), offsets.data(), weights.data(), static_cast<int>(offsets.size()),
            output.cols, output.ptr<float>(y));
    }
}

// Unit weights on 8-bit pixels: every partial sum is an integer below 2^24, so summing each run
// from row prefix sums gives exactly the float sum.
void SumRuns(const cv::Mat& piece, const SparseKernel& kernel, cv::Mat& output) {
    // The extra leading 0 per row means the sum of s[a .. a + n - 1] is p[a + n] - p[a].
    cv::Mat prefix(piece.rows, piece.cols + 1, CV_32S);
    for (int y = 0; y < piece.rows; ++y) {
        const uchar* s = piece.ptr<uchar>(y);
        int* p = prefix.ptr<int>(y);
        p[0] = 0;
        for (int x = 0; x < piece.cols; ++x) p[x + 1] = p[x] + s[x];
    }
    const int width = output.cols;
    for (int y = 0; y < output.rows; ++y) {
        float* out = output.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (const TapRun& run : kernel.runs) {
                // Example: with hx = 2, a run at dx = -2 of length 5 sums piece columns x .. x + 4
                // of its row.
                const int* p = prefix.ptr<int>(y + kernel.hy + run.dy) + x + kernel.hx + run.dx;
                sum += p[run.length] - p[0];
            }
            out[x] = static_cast<float>(sum);
        }
    }
}

constexpr int kGroup = 8;

// Reads eight mask bytes as one word, which is zero exactly when all eight are unset; memcpy
// avoids an unaligned typed read.
bool NoneSet(const uchar* m) {
    uint64_t bytes;
    std::memcpy(&bytes, m, sizeof bytes);
    return bytes == 0;
}

// +0 and -0 alike.
bool AllZero(const float* k) {
    uint32_t bits = 0;
    for (int g = 0; g < kGroup; ++g) {
        uint32_t b;
        std::memcpy(&b, k + g, sizeof b);
        bits |= b;
    }
    // Clearing the sign bit makes -0 count as zero. Any other value, NaN included, leaves a bit
    // set, so the group is scanned.
    return (bits & 0x7fffffffu) == 0;
}

}  // namespace

SparseKernel ToSparseKernel(const cv::Mat& kernel, const cv::Mat& mask) {
    CV_Assert(kernel.type() == CV_32FC1);
    CV_Assert(mask.empty() || (mask.type() == CV_8UC1 && mask.size() == kernel.size()));
    SparseKernel sparse;
    // Odd sizes have an exact centre: a 5 x 5 kernel gives hx = hy = 2 and offsets -2..2.
    sparse.hx = (kernel.cols - 1) / 2;
    sparse.hy = (kernel.rows - 1) / 2;
    sparse.taps.reserve(mask.empty() ? kernel.total() : cv::countNonZero(mask));
    const int cols = kernel.cols;
    for (int i = 0; i < kernel.rows; ++i) {
        const float* k = kernel.ptr<float>(i);
        const uchar* m = mask.empty() ? nullptr : mask.ptr<uchar>(i);
        for (int j = 0; j < cols; j += kGroup) {
            // Arc kernels are mostly empty: skip groups of cells that are all unset.
            if (j + kGroup <= cols && (m ? NoneSet(m + j) : AllZero(k + j))) continue;
            for (int g = j; g < std::min(j + kGroup, cols); ++g)
                if ((m == nullptr || m[g] != 0) && k[g] != 0.f)
                    sparse.taps.push_back({i - sparse.hy, g - sparse.hx, k[g]});
        }
    }
    for (const KernelTap& t : sparse.taps) {
        // A kernel without taps keeps unitWeights true and has no runs, so an 8-bit source gets an
        // all-zero response.
        sparse.unitWeights = sparse.unitWeights && t.weight == 1.f;
        TapRun* last = sparse.runs.empty() ? nullptr : &sparse.runs.back();
        // Taps arrive in row-major order, so a run grows only while the next tap is the next cell
        // of the same row. Taps at dx -1, 0, 1 and 3 of one row make runs (-1, length 3) and (3,
        // length 1).
        if (last && last->dy == t.dy && last->dx + last->length == t.dx)
            ++last->length;
        else
            sparse.runs.push_back({t.dy, t.dx, 1});
    }
    return sparse;
}

void CorrelateSparse(const cv::Mat& source, const cv::Rect& region, const SparseKernel& kernel,
                     cv::Mat& output) {
    CV_Assert(source.type() == CV_8UC1 || source.type() == CV_32FC1);
    // The region grows by the kernel's reach on each side, so every tap of every region pixel
    // lands in the piece.
    const cv::Rect widened(region.x - kernel.hx, region.y - kernel.hy, region.width + 2 * kernel.hx,
                           region.height + 2 * kernel.hy);
    const cv::Mat piece = WidenedPiece(source, widened);
    output.create(region.size(), CV_32F);
    // 8-bit sources with other weights are converted to float first; float sources are correlated
    // directly.
    if (source.type() == CV_8UC1 && kernel.unitWeights)
        SumRuns(piece, kernel, output);
    else if (source.type() == CV_8UC1) {
        cv::Mat floats;
        piece.convertTo(floats, CV_32F);
        CorrelateFloat(floats, kernel, output);
    } else {
        CorrelateFloat(piece, kernel, output);
    }
}

void RegionResponse(const cv::Mat& source, const cv::Rect& region, const cv::Mat& kernel,
                    cv::Mat& output) {
    // The path is read on every call and the sparse kernel is rebuilt each time; the step path
    // only decides which routine computes the response.
    if (CurrentStepPath() == StepPath::Reference)
        filter2DRoiOCV(source, region, kernel, output, CV_32F);
    else
        CorrelateSparse(source, region, ToSparseKernel(kernel), output);
}

void RegionResponse(const cv::Mat& source, const cv::Rect& region, const cv::Mat& kernel,
                    const cv::Mat& mask, cv::Mat& output) {
    if (CurrentStepPath() == StepPath::Reference) {
        // The reference path zeroes the kernel outside the mask, while the sparse path drops those
        // cells, which gives the same response.
        cv::Mat masked = cv::Mat::zeros(kernel.size(), CV_32F);
        kernel.copyTo(masked, mask);
        filter2DRoiOCV(source, region, masked, output, CV_32F);
    } else {
        CorrelateSparse(source, region, ToSparseKernel(kernel, mask), output);
    }
}

}  // namespace qzIrisAlg
