// Red-black diffusion on single-precision copies: P holds the reference values that set
// the weights, Q the estimate being updated.
#include "anisotropicSmoothing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "osiTrunc.h"

namespace qzIrisAlg {

namespace {

float Conductance(float a, float c) {
    const float low = std::min(a, c);
    const double diff = std::fabs(a - c);
    return diff > 1.0 ? static_cast<float>(low / diff) : low;
}

// Updates the interior cells whose row plus column has the given parity.
void HalfSweep(const std::vector<float>& p, std::vector<float>& q, int rows, int cols, float lambda,
               int parity) {
    for (int j = 1; j < rows - 1; ++j) {
        const int start = ((j + 1) % 2 == parity) ? 1 : 2;
        for (int k = start; k < cols - 1; k += 2) {
            const size_t at = static_cast<size_t>(j) * cols + k;
            const size_t neighbours[4] = {at - cols, at + cols, at - 1, at + 1};
            const float c = p[at];
            float weightSum = 0.0f;
            float valueSum = 0.0f;
            for (size_t n : neighbours) {
                const float w = Conductance(p[n], c);
                weightSum += w;
                valueSum += w * q[n];
            }
            q[at] = (c + lambda * valueSum) / (1.0f + lambda * weightSum);
        }
    }
}

}  // namespace

void ProcessAnisotropicSmoothing(cv::Mat& image, int iterations, float lambda) {
    const int rows = image.rows;
    const int cols = image.cols;
    if (rows <= 0 || cols <= 0) return;
    CV_Assert(image.type() == CV_8UC1);

    const size_t total = static_cast<size_t>(rows) * cols;
    std::vector<float> p(total);
    for (int j = 0; j < rows; ++j) {
        const unsigned char* in = image.ptr<unsigned char>(j);
        for (int k = 0; k < cols; ++k) p[static_cast<size_t>(j) * cols + k] = in[k];
    }
    std::vector<float> q = p;
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < cols; ++k) {
            if (j == 0 || j == rows - 1 || k == 0 || k == cols - 1) {
                q[static_cast<size_t>(j) * cols + k] = 0.0f;
            }
        }
    }

    for (int it = 0; it < iterations; ++it) {
        if (rows < 3) {
            p = q;
            continue;
        }
        HalfSweep(p, q, rows, cols, lambda, 0);
        p = q;
        HalfSweep(p, q, rows, cols, lambda, 1);
        p = q;
    }

    for (int j = 0; j < rows; ++j) {
        unsigned char* out = image.ptr<unsigned char>(j);
        for (int k = 0; k < cols; ++k) {
            const int v =
                truncToInt(static_cast<double>(q[static_cast<size_t>(j) * cols + k]) + 0.5);
            out[k] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
        if (cols > 1) {
            out[0] = out[1];
            out[cols - 1] = out[cols - 2];
        }
    }
    if (rows > 1) {
        image.row(1).copyTo(image.row(0));
        image.row(rows - 2).copyTo(image.row(rows - 1));
    }
}

}  // namespace qzIrisAlg
