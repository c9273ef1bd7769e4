// Red-black diffusion on single-precision copies: P holds the reference values that set
// the weights, Q the estimate being updated; the sweeps themselves are in diffusionSweep.
#include "anisotropicSmoothing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "diffusionSweep.h"
#include "osiTrunc.h"
#include "stepPath.h"

namespace qzIrisAlg {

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

    // The first half sweep reads the image's own border values; after it the reference values
    // are those of q, and a half sweep reads only cells it does not write, so q serves for both.
    const diffusion::HalfSweepFn sweep = CurrentStepPath() == StepPath::Reference
                                             ? &diffusion::HalfSweepPortable
                                             : diffusion::BestHalfSweep();
    const float* reference = p.data();
    for (int it = 0; it < iterations && rows >= 3; ++it) {
        sweep(reference, q.data(), rows, cols, lambda, 0);
        reference = q.data();
        sweep(reference, q.data(), rows, cols, lambda, 1);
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
