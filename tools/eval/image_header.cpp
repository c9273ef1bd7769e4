// Image sizes from file headers: PNG's IHDR, BMP's info header, JPEG's frame header.
#include "image_header.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tolvane::eval {

namespace {

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Big32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Big16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Little32(const unsigned char* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}
uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }

bool Read(std::ifstream& in, unsigned char* out, std::streamsize n) {
    in.read(reinterpret_cast<char*>(out), n);
    return in.gcount() == n;
}

// After the signature, the first chunk, which must be IHDR.
bool PngSize(std::ifstream& in, ImageSize* size) {
    unsigned char h[16];
    if (!Read(in, h, sizeof(h)) || Big32(h) != 13 || std::memcmp(h + 4, "IHDR", 4) != 0) {
        return false;
    }
    size->width = Big32(h + 8);
    size->height = Big32(h + 12);
    return true;
}

// The file header (14 bytes, "BM" already read), then the info header: the old 12-byte one with
// 16-bit sizes, or any later one with signed 32-bit sizes, a negative height marking rows stored
// top-down.
bool BmpSize(std::ifstream& in, ImageSize* size) {
    unsigned char h[24];  // from byte 2 of the file on
    if (!Read(in, h, 16)) return false;
    const uint32_t info_size = Little32(h + 12);
    if (info_size == 12) {
        if (!Read(in, h + 16, 4)) return false;
        size->width = Little16(h + 16);
        size->height = Little16(h + 18);
        return true;
    }
    if (info_size < 16 || !Read(in, h + 16, 8)) return false;
    size->width = static_cast<int32_t>(Little32(h + 16));
    const int32_t height = static_cast<int32_t>(Little32(h + 20));
    size->height = height < 0 ? -static_cast<long long>(height) : height;
    return true;
}

bool IsFrameHeader(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments after the start of image up to the first frame header. A height of
// 0 (given later by a DNL segment) is not a size this reader can state.
bool JpegSize(std::ifstream& in, ImageSize* size) {
    for (;;) {
        unsigned char b[2];
        if (!Read(in, b, 1)) return false;
        if (b[0] != 0xFF) return false;
        do {
            if (!Read(in, b, 1)) return false;
        } while (b[0] == 0xFF);  // fill bytes
        const unsigned char marker = b[0];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return false;  // the image ends or its scan starts
        if (!Read(in, b, 2)) return false;
        const uint16_t length = Big16(b);
        if (length < 2) return false;
        if (IsFrameHeader(marker)) {
            unsigned char f[5];
            if (length < 2 + static_cast<int>(sizeof(f)) || !Read(in, f, sizeof(f))) return false;
            size->height = Big16(f + 1);
            size->width = Big16(f + 3);
            return size->height > 0;
        }
        in.seekg(length - 2, std::ios::cur);
        if (!in) return false;
    }
}

}  // namespace

std::string ReadImageSize(const std::string& path, ImageSize* size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "image " + path + " is missing";
        return "cannot read image " + path;
    }
    if (S_ISDIR(st.st_mode)) return "image " + path + " is a folder";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read image " + path;
    unsigned char magic[8] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    const bool two = in.gcount() == 2;
    bool read = false;
    if (two && magic[0] == kPngSignature[0] && magic[1] == kPngSignature[1]) {
        if (!Read(in, magic + 2, 6) || std::memcmp(magic, kPngSignature, 8) != 0) {
            return "image " + path + " is not a PNG, BMP or JPEG file";
        }
        read = PngSize(in, size);
    } else if (two && magic[0] == 'B' && magic[1] == 'M') {
        read = BmpSize(in, size);
    } else if (two && magic[0] == 0xFF && magic[1] == 0xD8) {
        read = JpegSize(in, size);
    } else {
        return "image " + path + " is not a PNG, BMP or JPEG file";
    }
    if (!read) return "cannot read image " + path + ": its header is cut short or broken";
    return "";
}

}  // namespace tolvane::eval
