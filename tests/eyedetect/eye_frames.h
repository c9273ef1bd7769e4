// Test and benchmark helper: a grey frame with two dark, eye-like blobs on a textured background.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<char> MakeEyeFrame(int width, int height) {
    std::vector<char> frame(static_cast<size_t>(width) * height);
    const int r = height / 12;
    const int cy = height / 2;
    const int cx[2] = {width * 3 / 10, width * 7 / 10};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v = 120 + ((x * 13 + y * 7) % 23);
            for (int e = 0; e < 2; ++e) {
                const int dx = x - cx[e], dy = y - cy;
                const int d2 = dx * dx + dy * dy;
                if (d2 < r * r) v = d2 < r * r / 9 ? 20 : 70;  // iris with a dark pupil
            }
            frame[static_cast<size_t>(y) * width + x] = static_cast<char>(v);
        }
    }
    return frame;
}
