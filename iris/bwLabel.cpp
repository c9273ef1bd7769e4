// Two-pass union-find labelling with 4-connectivity, and removal of large components.
#include "bwLabel.h"

#include <vector>

namespace qzIrisAlg {

namespace {

int FindRoot(const std::vector<int>& parent, int label) {
    while (parent[label] != label) label = parent[label];
    return label;
}

}  // namespace

int BwLabel(unsigned char const* pixels, int* labels, int rows, int cols) {
    if (pixels == nullptr || labels == nullptr || rows <= 0 || cols <= 0) return 0;
    const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    for (size_t i = 0; i < total; ++i) labels[i] = 0;

    // A pixel opens a new label only when neither its left nor its upper neighbour is
    // foreground, so such pixels never touch: at most half the pixels (rounded up).
    std::vector<int> parent((total + 1) / 2 + 1, 0);
    int next = 1;
    auto newLabel = [&]() {
        parent[next] = next;
        return next++;
    };

    for (int i = 0; i < rows; ++i) {
        const unsigned char* row = pixels + static_cast<size_t>(i) * cols;
        int* lab = labels + static_cast<size_t>(i) * cols;
        const int* up = i > 0 ? lab - cols : nullptr;
        for (int j = 0; j < cols; ++j) {
            if (row[j] == 0) continue;
            if (i == 0 || j == 0) {
                const int neighbour = (i == 0) ? (j > 0 ? lab[j - 1] : 0) : up[j];
                lab[j] = neighbour != 0 ? neighbour : newLabel();
                continue;
            }
            const int left = lab[j - 1];
            const int upper = up[j];
            if (left != 0 && left == upper) {
                lab[j] = left;
            } else if (left != 0) {
                const int rootLeft = FindRoot(parent, left);
                parent[left] = rootLeft;
                lab[j] = rootLeft;
                if (upper != 0) {
                    const int rootUpper = FindRoot(parent, upper);
                    parent[upper] = rootUpper;
                    if (rootLeft < rootUpper) {
                        parent[rootUpper] = rootLeft;
                    } else if (rootUpper < rootLeft) {
                        parent[rootLeft] = rootUpper;
                    }
                }
            } else if (upper != 0) {
                const int rootUpper = FindRoot(parent, upper);
                parent[upper] = rootUpper;
                lab[j] = rootUpper;
            } else {
                lab[j] = newLabel();
            }
        }
    }
    if (next == 1) return 0;

    // Parents always point to smaller labels, so one increasing walk numbers the roots
    // in scan order and maps every label through its already numbered parent.
    std::vector<int> number(next, 0);
    int count = 0;
    for (int l = 1; l < next; ++l) {
        number[l] = parent[l] == l ? ++count : number[parent[l]];
    }
    for (size_t i = 0; i < total; ++i) labels[i] = number[labels[i]];
    return count;
}

void removeLargeArea(cv::Mat& mask, int* labels, int count, int maxArea) {
    if (count <= 0 || labels == nullptr) return;
    const int rows = mask.rows;
    const int cols = mask.cols;
    std::vector<int> area(static_cast<size_t>(count) + 1, 0);
    const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    for (size_t i = 0; i < total; ++i) {
        const int l = labels[i];
        if (l >= 0 && l <= count) ++area[l];
    }
    for (int i = 0; i < rows; ++i) {
        unsigned char* m = mask.ptr<unsigned char>(i);
        const int* lab = labels + static_cast<size_t>(i) * cols;
        for (int j = 0; j < cols; ++j) {
            const int l = lab[j];
            if (l >= 0 && l <= count && area[l] > maxArea) m[j] = 0;
        }
    }
}

}  // namespace qzIrisAlg
