// Test helper: a minicv::Mat over pixels the test owns.
#pragma once

#include <cstdint>
#include <vector>

#include "miniOpencv.h"

inline minicv::Mat wrap(std::vector<uint8_t>& pixels, int rows, int cols, int channels = 1) {
    minicv::Mat m;
    m.data = pixels.data();
    m.rows = rows;
    m.cols = cols;
    m.channels = channels;
    return m;
}
