// Weight arrays and their storage flags.
#include "modelbin.h"

#include <cstdint>
#include <cstring>

namespace ncnn {
namespace {

constexpr uint32_t kFlagFp16 = 0x01306B47;
constexpr uint32_t kFlagInt8 = 0x000D4B38;
constexpr uint32_t kFlagRawScaled = 0x0002C056;
constexpr int kCodebookSize = 256;

// Rounds a byte count up to a multiple of 4; for example, 6 gives 8.
size_t padded4(size_t n) { return (n + 3) / 4 * 4; }

// Returns false once the reader runs short; each word's bits are copied unchanged into a float.
bool read_floats(BlobReader& r, float* dst, size_t n) {
    for (size_t i = 0; i < n; i++) {
        uint32_t w;
        if (!r.read_word(w)) return false;
        std::memcpy(&dst[i], &w, 4);
    }
    return true;
}

}  // namespace

float half_to_float(unsigned short h) {
    uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // Subnormal half: normalise into a float.
            int e = -1;
            // Shifts until the implicit bit appears, counting the extra shifts in e: mant = 1
            // takes ten shifts, so e = 9 and the exponent is 127 - 15 - 9 = 103, which is 2^-24.
            do {
                e++;
                mant <<= 1;
            } while ((mant & 0x400) == 0);
            bits = sign | static_cast<uint32_t>(127 - 15 - e) << 23 | (mant & 0x3ff) << 13;
        }
    } else if (exp == 0x1f) {
        // Infinity or NaN: the float exponent is set to all ones and the mantissa is carried over.
        bits = sign | 0x7f800000 | mant << 13;
    } else {
        // Rebiases the exponent from 15 to 127: 0x3C00 has exp 15, which gives 127 << 23, that is
        // 1.0f.
        bits = sign | (exp + 127 - 15) << 23 | mant << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

Mat ModelBin::load(int n, Type type) {
    Mat m;
    if (n <= 0) return m;
    const size_t count = static_cast<size_t>(n);
    // Refuse before allocating when the blob cannot hold the data.
    if (type == kRaw) {
        // The size is checked against the bytes left before create, so a truncated blob allocates
        // nothing.
        if (count * 4 > m_r.left()) return m;
        m.create(n);
        if (m.empty() || !read_floats(m_r, m, count)) return Mat();
        return m;
    }

    uint32_t flag;
    if (!m_r.read_word(flag)) return m;
    const unsigned char b0 = flag & 0xff, b1 = (flag >> 8) & 0xff, b2 = (flag >> 16) & 0xff,
                        b3 = flag >> 24;
    if (flag == kFlagFp16) {
        if (padded4(count * 2) > m_r.left()) return m;
        m.create(n);
        if (m.empty()) return m;
        float* dst = m;
        for (size_t i = 0; i < count; i++) {
            unsigned char hb[2];
            m_r.read_bytes(hb, 2);
            // Two bytes per value, low byte first.
            dst[i] = half_to_float(static_cast<unsigned short>(hb[0] | hb[1] << 8));
        }
        // Skips the padding to a 4-byte boundary: n = 3 reads 6 bytes, then skips 2.
        m_r.read_bytes(nullptr, padded4(count * 2) - count * 2);
        return m;
    }
    if (flag == kFlagInt8) return m;  // quantised weights need scales our layers do not use
    // A flag word made of zero bytes also means plain fp32 values.
    if (flag == kFlagRawScaled || b0 + b1 + b2 + b3 == 0) {
        if (count * 4 > m_r.left()) return m;
        m.create(n);
        if (m.empty() || !read_floats(m_r, m, count)) return Mat();
        return m;
    }
    // The old 8-bit codebook: a table of 256 floats, then one index byte per value.
    if (kCodebookSize * 4 + padded4(count) > m_r.left()) return m;
    // With n = 5, the check above needs 1024 table bytes plus 8 index bytes, of which 3 are
    // padding skipped after the loop.
    float table[kCodebookSize];
    read_floats(m_r, table, kCodebookSize);
    m.create(n);
    if (m.empty()) return m;
    float* dst = m;
    for (size_t i = 0; i < count; i++) {
        unsigned char idx;
        m_r.read_bytes(&idx, 1);
        dst[i] = table[idx];
    }
    m_r.read_bytes(nullptr, padded4(count) - count);
    return m;
}

int ModelBin::load_weights(int weight_size, bool bias_term, int bias_size, Mat& weight_data,
                           Mat& bias_data) {
    // Both arrays come from the same reader in sequence, so the bias must be read after the
    // weights.
    weight_data = load(weight_size, kTagged);
    if (weight_data.empty()) return -1;
    if (bias_term) {
        bias_data = load(bias_size, kRaw);
        if (bias_data.empty()) return -1;
    }
    return 0;
}

}  // namespace ncnn
