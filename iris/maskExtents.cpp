// Column and row extents of the 255 pixels of a mask.
#include "irisQuality.h"

namespace qzIrisAlg {

namespace {

constexpr int kNoLow = 1000;
constexpr int kNoHigh = 0;

// byColumn: extents of column indices, else of row indices.
void Extents(const cv::Mat& mask, bool byColumn, int* low, int* high) {
    int lo = kNoLow, hi = kNoHigh;
    if (mask.type() == CV_8UC1) {
        for (int y = 0; y < mask.rows; ++y) {
            const uint8_t* row = mask.ptr<uint8_t>(y);
            for (int x = 0; x < mask.cols; ++x) {
                if (row[x] != 255) continue;
                const int v = byColumn ? x : y;
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        }
    }
    if (low) *low = lo;
    if (high) *high = hi;
}

}  // namespace

void GetLeftRightOfMask(const cv::Mat& mask, int* left, int* right) {
    Extents(mask, true, left, right);
}

void GetTopBottomOfMask(const cv::Mat& mask, int* top, int* bottom) {
    Extents(mask, false, top, bottom);
}

}  // namespace qzIrisAlg
