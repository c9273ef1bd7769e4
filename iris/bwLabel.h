// Connected-component labelling of a byte mask and the area filter built on it, used to
// tell small specular reflections from large bright areas.
#pragma once

#include <opencv2/core.hpp>

namespace qzIrisAlg {

// Labels the 4-connected components of a rows x cols byte image (row-major, no gaps;
// any non-zero byte is foreground) into labels (rows x cols ints): 0 for background,
// 1..K numbered in scan order of each component's first pixel. Returns K (0 for an
// empty or null image). Re-entrant; all buffers belong to the call.
int BwLabel(unsigned char const* pixels, int* labels, int rows, int cols);

// Clears in mask (8-bit, rows x cols as the labels) every component of more than
// maxArea pixels; a component of exactly maxArea pixels stays. labels and count come
// from BwLabel on the same mask. Re-entrant.
void removeLargeArea(cv::Mat& mask, int* labels, int count, int maxArea);

}  // namespace qzIrisAlg
