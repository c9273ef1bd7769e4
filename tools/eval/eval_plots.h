// Pictures of an evaluation: the score histogram and the DET curve, as PNG files.
#pragma once

#include <string>
#include <vector>

namespace tolvane::eval {

// Both return false when the picture could not be written.
bool WriteHistogram(const std::string& path, const std::vector<float>& genuine,
                    const std::vector<float>& impostor, double threshold);
bool WriteDetCurve(const std::string& path, const std::vector<float>& genuine,
                   const std::vector<float>& impostor);

}  // namespace tolvane::eval
