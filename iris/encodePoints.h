// The fast form of the Gabor filtering: the eight kernels' responses computed only at the
// application points, over the kernels' non-zero taps.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace qzIrisAlg {

// codeGrid (CODE_GRID_ROWS x APP_POINT_COLS CV_8UC1, made by the caller): entry (12 k + r, c) is
// 255 where kernel k's response at application point (r, c) of image (64 x 512 CV_8UC1) is
// positive, else 0; the rows wrap around the iris as in IrisEncode. The responses are summed in
// double, all but exact; where one lies so close to 0 that the dense filter's rounding could give
// it the other sign (flat, saturated stretches give exactly 0), the bit is taken from the dense
// filter with kernels[k] (the encoder's kernels), as IrisEncode computes it. Re-entrant.
void EncodePointGrid(const cv::Mat& image, const std::vector<cv::Mat>& kernels, cv::Mat& codeGrid);

}  // namespace qzIrisAlg
