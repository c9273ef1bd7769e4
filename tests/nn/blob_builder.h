// Builds ncnn binary parameter and weight blobs in memory, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace nntest {

// One parameter entry: an int, a float, or a float array (written in the -233xx form).
struct Param {
    int id;
    enum Kind { kInt, kFloat, kFloats } kind;
    int32_t i = 0;
    float f = 0.f;
    std::vector<float> fs;

    static Param I(int id, int32_t v) { return Param{id, kInt, v, 0.f, {}}; }
    static Param F(int id, float v) { return Param{id, kFloat, 0, v, {}}; }
    static Param Fs(int id, std::vector<float> v) {
        return Param{id, kFloats, 0, 0.f, std::move(v)};
    }
};

inline int32_t float_bits(float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class ParamBuilder {
  public:
    // Adds a layer; returns nothing, blob numbers are the caller's.
    void layer(int type, const std::vector<int>& bottoms, const std::vector<int>& tops,
               const std::vector<Param>& params = {}) {
        m_layers++;
        m_body.push_back(type);
        m_body.push_back(static_cast<int32_t>(bottoms.size()));
        m_body.push_back(static_cast<int32_t>(tops.size()));
        for (int b : bottoms) m_body.push_back(b);
        for (int t : tops) {
            m_body.push_back(t);
            if (t + 1 > m_blobs) m_blobs = t + 1;
        }
        for (const Param& p : params) {
            if (p.kind == Param::kFloats) {
                m_body.push_back(-23300 - p.id);
                m_body.push_back(static_cast<int32_t>(p.fs.size()));
                for (float f : p.fs) m_body.push_back(float_bits(f));
            } else {
                m_body.push_back(p.id);
                m_body.push_back(p.kind == Param::kInt ? p.i : float_bits(p.f));
            }
        }
        m_body.push_back(-233);
    }

    std::vector<unsigned char> bytes() const {
        std::vector<int32_t> words = {7767517, m_layers, m_blobs};
        words.insert(words.end(), m_body.begin(), m_body.end());
        std::vector<unsigned char> out(words.size() * 4);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    }

  private:
    int32_t m_layers = 0;
    int32_t m_blobs = 0;
    std::vector<int32_t> m_body;
};

class ModelBuilder {
  public:
    // A weight array headed by the fp32 flag word (0).
    void tagged(const std::vector<float>& v) {
        word(0);
        raw(v);
    }
    void raw(const std::vector<float>& v) {
        for (float f : v) word(float_bits(f));
    }
    void word(int32_t w) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 4);
        std::memcpy(m_bytes.data() + at, &w, 4);
    }
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

  private:
    std::vector<unsigned char> m_bytes;
};

// Deterministic values in [-1, 1) (a small linear congruential generator, fixed seed).
class Random {
  public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    float next() {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<float>(m_state >> 8) / static_cast<float>(1 << 23) - 1.f;
    }
    std::vector<float> values(size_t n) {
        std::vector<float> v(n);
        for (float& f : v) f = next();
        return v;
    }

  private:
    uint32_t m_state;
};

}  // namespace nntest
