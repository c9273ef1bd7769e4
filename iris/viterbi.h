// Dynamic-programming search of the strongest closed path through a polar cost image.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace qzIrisAlg {

// cost: CV_8U, rows are radii, columns angles. Fills path with one row per column,
// maximising the summed cost with steps of at most one row between neighbouring columns,
// ending on the first maximum of the last column and pulled back so that the first and
// last entries differ by at most one (the contour closes). Empty cost gives an empty path.
void RunViterbi(cv::Mat cost, std::vector<int>& path);

}  // namespace qzIrisAlg
