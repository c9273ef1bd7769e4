// Reading the parameter entries of one layer.
#include "paramdict.h"

#include <cstring>

namespace ncnn {
namespace {

constexpr int kTerminator = -233;
constexpr int kArrayBase = -23300;
constexpr int kStringBase = -23400;
constexpr int kMaxStringLength = 255;

float bits_to_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

// Fails without moving the position when fewer than n bytes remain, so a failed read leaves left()
// and consumed() as they were; a null dst only advances.
bool BlobReader::read_bytes(void* dst, size_t n) {
    if (n > m_left) return false;
    if (dst) std::memcpy(dst, m_p, n);
    m_p += n;
    m_left -= n;
    return true;
}

bool BlobReader::read_word(uint32_t& v) {
    unsigned char b[4];
    if (!read_bytes(b, 4)) return false;
    // Assembles the word from bytes in little-endian order whatever the host's byte order: the
    // bytes 01 00 00 00 give 1.
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool BlobReader::read_int(int& v) {
    uint32_t w;
    if (!read_word(w)) return false;
    // A word with its top bit set comes back negative, which is how the negative terminator, array
    // and string keys are read.
    v = static_cast<int32_t>(w);
    return true;
}

int ParamDict::read(BlobReader& r) {
    for (;;) {
        int key;
        if (!r.read_int(key)) return -1;
        if (key == kTerminator) return 0;
        // A repeated scalar id overwrites the earlier entry and drops any array it held, so the
        // last entry for an id wins.
        if (key >= 0 && key < kMaxParams) {
            Slot& s = m_slots[key];
            if (!r.read_word(s.word)) return -1;
            s.kind = kScalar;
            s.array.clear();
        } else if (key <= kArrayBase && key > kArrayBase - kMaxParams) {
            int len;
            if (!r.read_int(len) || len < 0 || len > kMaxArrayLength) return -1;
            // The length is checked against the bytes left before the vector is sized, so a
            // corrupt length cannot allocate far past the end of the blob.
            if (static_cast<size_t>(len) * 4 > r.left()) return -1;
            Slot& s = m_slots[kArrayBase - key];
            s.kind = kArray;
            s.array.resize(len);
            for (int i = 0; i < len; i++)
                if (!r.read_word(s.array[i])) return -1;
        } else if (key <= kStringBase && key > kStringBase - kMaxParams) {
            // Strings are accepted and skipped: none of our layers reads one.
            int len;
            if (!r.read_int(len) || len < 0 || len > kMaxStringLength) return -1;
            // The string is skipped padded to a whole number of words: a length of 5 skips 8
            // bytes, and a length of 0 skips none.
            if (!r.read_bytes(nullptr, (static_cast<size_t>(len) + 3) / 4 * 4)) return -1;
            Slot& s = m_slots[kStringBase - key];
            s.kind = kString;
            s.array.clear();
        } else {
            // Any other key, such as a scalar id of 32 or more, rejects the whole list.
            return -1;
        }
    }
}

int ParamDict::get(int id, int def) const {
    // A slot holding an array or a string reads as the default, as an absent one does.
    if (id < 0 || id >= kMaxParams || m_slots[id].kind != kScalar) return def;
    return static_cast<int32_t>(m_slots[id].word);
}

float ParamDict::get(int id, float def) const {
    if (id < 0 || id >= kMaxParams || m_slots[id].kind != kScalar) return def;
    return bits_to_float(m_slots[id].word);
}

std::vector<int> ParamDict::get_ints(int id) const {
    std::vector<int> v;
    if (id < 0 || id >= kMaxParams) return v;
    const Slot& s = m_slots[id];
    if (s.kind == kScalar) v.push_back(static_cast<int32_t>(s.word));
    if (s.kind == kArray)
        for (uint32_t w : s.array) v.push_back(static_cast<int32_t>(w));
    return v;
}

std::vector<float> ParamDict::get_floats(int id) const {
    std::vector<float> v;
    if (id < 0 || id >= kMaxParams) return v;
    const Slot& s = m_slots[id];
    if (s.kind == kScalar) v.push_back(bits_to_float(s.word));
    if (s.kind == kArray)
        for (uint32_t w : s.array) v.push_back(bits_to_float(w));
    return v;
}

}  // namespace ncnn
