// A layer's parameters as read from the binary parameter blob: 32 slots of one 32-bit word or
// one array of words, read as int or float bits as the layer asks (no conversion, as in ncnn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ncnn {

// Bounds-checked little-endian reader over a byte buffer.
class BlobReader {
  public:
    BlobReader(const unsigned char* p, size_t size) : m_begin(p), m_p(p), m_left(size) {}
    bool read_word(uint32_t& v);
    bool read_int(int& v);
    // Reads n bytes into dst (may be null to skip).
    bool read_bytes(void* dst, size_t n);
    size_t left() const { return m_left; }
    size_t consumed() const { return static_cast<size_t>(m_p - m_begin); }

  private:
    const unsigned char* m_begin;
    const unsigned char* m_p;
    size_t m_left;
};

class ParamDict {
  public:
    static constexpr int kMaxParams = 32;
    static constexpr int kMaxArrayLength = 1 << 20;

    // Reads entries up to and including the terminator -233. Returns 0, or -1 on a malformed or
    // truncated list (an id outside 0..31, a negative or oversized array length).
    int read(BlobReader& r);

    bool has(int id) const { return id >= 0 && id < kMaxParams && m_slots[id].kind != kNone; }
    int get(int id, int def) const;
    float get(int id, float def) const;
    // An array parameter read as ints or floats; a scalar reads as a one-element array; empty
    // when absent.
    std::vector<int> get_ints(int id) const;
    std::vector<float> get_floats(int id) const;

  private:
    enum Kind { kNone, kScalar, kArray, kString };
    struct Slot {
        Kind kind = kNone;
        uint32_t word = 0;
        std::vector<uint32_t> array;
    };
    Slot m_slots[kMaxParams];
};

}  // namespace ncnn
