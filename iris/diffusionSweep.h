// One red-black half sweep of the edge-preserving diffusion, in a plain build and an AVX-512
// build chosen by what the processor offers; both give the same bits.
#pragma once

namespace qzIrisAlg {
namespace diffusion {

// Updates the interior cells of the rows x cols grid q (row-major) whose row plus column has the
// given parity: q[at] = (c + lambda * sum w q[n]) / (1 + lambda * sum w) over the four
// neighbours n (up, down, left, right, in that order), c = p[at], w the conductance of p[n] and c.
// p may be q itself: the cells updated read only cells of the other parity and themselves.
using HalfSweepFn = void (*)(const float* p, float* q, int rows, int cols, float lambda,
                             int parity);

void HalfSweepPortable(const float* p, float* q, int rows, int cols, float lambda, int parity);
// The first interior column of row j whose row plus column has the given parity.
inline int FirstColumn(int j, int parity) { return (j + 1) % 2 == parity ? 1 : 2; }

// Null when the processor lacks the instructions.
HalfSweepFn HalfSweepAvx512();
// The fastest build this processor runs, chosen once.
HalfSweepFn BestHalfSweep();

}  // namespace diffusion
}  // namespace qzIrisAlg
