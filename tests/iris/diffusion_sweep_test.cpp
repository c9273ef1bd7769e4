// The AVX-512 half sweep of the diffusion against the plain one, bit for bit, on grids whose
// widths exercise the blocks and the cell-by-cell tail, and the smoothing on both step paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "anisotropicSmoothing.h"
#include "diffusionSweep.h"
#include "reference_steps.h"

namespace diffusion = qzIrisAlg::diffusion;

namespace {

// Grey levels with flat stretches (conductance min(a, c)) and steps (min(a, c) / |a - c|).
std::vector<float> RandomGrid(int rows, int cols, std::mt19937& rng) {
    // About one cell in three, from the second on, repeats its left neighbour plus 0 or 1, giving
    // flat stretches and unit steps. The others draw a fresh level from 0 to 255, and the first
    // cell always does.
    std::vector<float> g(static_cast<size_t>(rows) * cols);
    std::uniform_int_distribution<int> level(0, 255);
    for (size_t i = 0; i < g.size(); ++i) {
        g[i] = rng() % 3 == 0 && i > 0 ? g[i - 1] + static_cast<float>(rng() % 2)
                                       : static_cast<float>(level(rng));
    }
    return g;
}

}  // namespace

TEST(DiffusionSweep, Avx512EqualsThePlainSweepToTheBit) {
    // A null function means the processor has no AVX-512 sweep, so the comparison is skipped
    // rather than failed.
    const diffusion::HalfSweepFn avx512 = diffusion::HalfSweepAvx512();
    if (!avx512) GTEST_SKIP() << "no AVX-512 on this processor";
    std::mt19937 rng(21);
    // The neighbouring widths 34, 35 and 36 move the cell-by-cell tail by one cell each, and the
    // small widths check grids narrower than one block.
    const int sizes[] = {3, 7, 13, 34, 35, 36, 67, 127};
    for (int rows : {3, 4, 13}) {
        for (int cols : sizes) {
            for (int parity : {0, 1}) {
                for (bool shared : {false, true}) {
                    SCOPED_TRACE(testing::Message() << rows << " x " << cols << ", parity "
                                                    << parity << (shared ? ", p is q" : ""));
                    const std::vector<float> p = RandomGrid(rows, cols, rng);
                    // In the shared case p is read from the buffer being written, so each path
                    // reads its own output copy. Both copies start from the same values.
                    std::vector<float> expected = shared ? p : RandomGrid(rows, cols, rng);
                    std::vector<float> actual = expected;
                    const float* pe = shared ? expected.data() : p.data();
                    const float* pa = shared ? actual.data() : p.data();
                    diffusion::HalfSweepPortable(pe, expected.data(), rows, cols, 0.7f, parity);
                    avx512(pa, actual.data(), rows, cols, 0.7f, parity);
                    // memcmp compares bit patterns, so +0 against -0 or differing NaNs would fail
                    // here, where a float comparison would let them pass.
                    ASSERT_EQ(std::memcmp(expected.data(), actual.data(),
                                          sizeof(float) * expected.size()),
                              0);
                }
            }
        }
    }
}

TEST(DiffusionSweep, SmoothingIsTheSameOnBothStepPaths) {
    cv::Mat image(41, 173, CV_8UC1);
    cv::randu(image, 0, 256);
    // A 30-column flat band of 200 gives the smoothing zero-gradient stretches next to the random
    // texture.
    image.colRange(60, 90).setTo(200);
    cv::Mat fast = image.clone(), reference = image.clone();
    qzIrisAlg::ProcessAnisotropicSmoothing(fast, 80, 1.0f);
    {
        // The ReferenceSteps object lives only inside this block, so only the second call runs
        // under it.
        const testing_iris::ReferenceSteps steps;
        qzIrisAlg::ProcessAnisotropicSmoothing(reference, 80, 1.0f);
    }
    EXPECT_EQ(cv::norm(fast, reference, cv::NORM_INF), 0.0);
    // Once the block has ended, a sweep function is still selected.
    EXPECT_NE(diffusion::BestHalfSweep(), nullptr);
}
