// Frame sources of the stand-in camera: a test pattern, a folder of JPEG files, and a synthetic
// person rendered in the background.
#pragma once

#include <string>
#include <vector>

#include "camsim_state.h"

namespace camsim {

// A plain 3280 x 1840 pattern without a person, encoded once per process.
Frame TestPatternFrame();
// The usable (3280 x 1840) JPEG files of a folder, in name order.
std::vector<Frame> LoadJpegDir(const std::string& folder);
// Under s.mu: starts rendering count frames of identity; they join s.frames as they are ready.
void StartSyntheticRender(State& s, uint32_t identity, int count);

}  // namespace camsim
