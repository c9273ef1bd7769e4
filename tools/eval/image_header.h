// The size of a PNG, BMP or JPEG image read from the first bytes of its file, so that an image
// of the wrong size is refused before a decoder allocates its pixels.
#pragma once

#include <string>

namespace tolvane::eval {

struct ImageSize {
    long long width = 0;
    long long height = 0;
};

// Reads the size that the file's header states (PNG: IHDR; BMP: the info header, top-down
// images counted by their height's magnitude; JPEG: the first frame header). Returns an empty
// string with size set, else why the size could not be had, naming the path: the file is
// missing or unreadable, is none of the three formats, or its header is cut short or broken.
std::string ReadImageSize(const std::string& path, ImageSize* size);

}  // namespace tolvane::eval
