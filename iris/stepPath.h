// Which implementation the engine's classical steps run: the dense reference filters, or the
// fast paths that compute only the responses used, over the non-zero kernel taps. Both give the
// same decisions but for float rounding; the reference stays for tests and side-by-side timing.
#pragma once

namespace qzIrisAlg {

enum class StepPath { Fast, Reference };

// Process-wide; Fast unless changed. Safe to read from any thread; change it only while no
// extraction runs.
void SetStepPath(StepPath path);
StepPath CurrentStepPath();

}  // namespace qzIrisAlg
