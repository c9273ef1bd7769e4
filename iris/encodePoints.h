// The fast form of the Gabor filtering: the eight kernels' responses computed only at the
// application points, over the kernels' non-zero taps.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// codeGrid (CODE_GRID_ROWS x APP_POINT_COLS CV_8UC1, made by the caller): entry (12 k + r, c) is
// 255 where kernel k's response at application point (r, c) of image (64 x 512 CV_8UC1) is
// positive, else 0; the rows wrap around the iris as in IrisEncode. Re-entrant.
void EncodePointGrid(const cv::Mat& image, cv::Mat& codeGrid);

}  // namespace qzIrisAlg
