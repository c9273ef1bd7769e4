// Viterbi path with a closing constraint for the iris contour.
#include "viterbi.h"

namespace qzIrisAlg {

void RunViterbi(cv::Mat cost, std::vector<int>& path) {
    const int rows = cost.rows;
    const int cols = cost.cols;
    path.assign(cols > 0 ? cols : 0, 0);
    if (rows <= 0 || cols <= 0) return;
    CV_Assert(cost.type() == CV_8UC1);

    // acc(j, i) is the best summed cost of any path that ends at row j of column i.
    cv::Mat acc(rows, cols, CV_32F);
    for (int j = 0; j < rows; ++j) {
        acc.at<float>(j, 0) = cost.at<unsigned char>(j, 0);
    }
    for (int i = 1; i < cols; ++i) {
        for (int j = 0; j < rows; ++j) {
            float best = acc.at<float>(j, i - 1);
            // On ties the same row wins, then the upper neighbour.
            if (j > 0 && acc.at<float>(j - 1, i - 1) > best) best = acc.at<float>(j - 1, i - 1);
            if (j + 1 < rows && acc.at<float>(j + 1, i - 1) > best) {
                best = acc.at<float>(j + 1, i - 1);
            }
            acc.at<float>(j, i) = cost.at<unsigned char>(j, i) + best;
        }
    }

    int end = 0;
    for (int j = 1; j < rows; ++j) {
        // The strict comparison keeps the first, lowest-index maximum.
        if (acc.at<float>(j, cols - 1) > acc.at<float>(end, cols - 1)) end = j;
    }
    path[cols - 1] = end;

    for (int i = cols - 2; i >= 0; --i) {
        const int j = path[i + 1];
        // Too far from end to close in i steps, the path steps toward it; for example, end 5 and
        // row 8 at column 2 give 7, 6, 5.
        if (j - end > i) {
            path[i] = j - 1;
        } else if (end - j > i) {
            path[i] = j + 1;
        } else {
            // Neighbours outside the image count as 0, and ties stay on the same row.
            const float up = j > 0 ? acc.at<float>(j - 1, i) : 0.0f;
            const float mid = acc.at<float>(j, i);
            const float down = j + 1 < rows ? acc.at<float>(j + 1, i) : 0.0f;
            if (up > mid && up > down) {
                path[i] = j - 1;
            } else if (down > mid && down > up) {
                path[i] = j + 1;
            } else {
                path[i] = j;
            }
        }
    }
}

}  // namespace qzIrisAlg
