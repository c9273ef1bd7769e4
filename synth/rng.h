// Deterministic random numbers: a seeded stream per purpose, identical on every platform run.
#pragma once

#include <cmath>
#include <cstdint>

namespace tolvane {
namespace synth {

// SplitMix64 finaliser: a good 64-bit mix, used to derive independent stream seeds.
inline uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline uint64_t Mix(uint64_t a, uint64_t b) { return Mix(a ^ Mix(b + 0x632BE59BD9B4E019ull)); }

inline uint64_t Mix(uint64_t a, uint64_t b, uint64_t c) { return Mix(Mix(a, b), c); }

// xoshiro256** seeded through SplitMix64; small, fast and the same everywhere.
class Rng {
  public:
    explicit Rng(uint64_t seed) {
        for (uint64_t& s : s_) {
            seed += 0x9E3779B97F4A7C15ull;
            s = Mix(seed);
        }
    }

    uint64_t Next() {
        const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    float Uniform(float lo, float hi) { return lo + static_cast<float>(Uniform()) * (hi - lo); }
    // Uniform integer in [lo, hi].
    int Int(int lo, int hi) {
        return lo + static_cast<int>(Uniform() * static_cast<double>(hi - lo + 1));
    }
    bool Chance(double p) { return Uniform() < p; }
    // Standard normal (Box-Muller, one value per call for simplicity of the stream).
    float Normal() {
        const double u1 = 1.0 - Uniform();
        const double u2 = Uniform();
        return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) *
                                  std::cos(6.283185307179586 * u2));
    }
    float Normal(float mean, float sd) { return mean + sd * Normal(); }
    // Normal clamped into [lo, hi].
    float Clamped(float mean, float sd, float lo, float hi) {
        const float v = Normal(mean, sd);
        return v < lo ? lo : (v > hi ? hi : v);
    }

  private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

// Stream purposes, so that adding a draw in one part never shifts another part's numbers.
enum class Stream : uint64_t {
    kIris = 1,
    kAppearance,
    kCapture,
    kFace,
    kSkin,
    kLashes,
    kGlints,
    kVessels,
    kSensor,
    kFrame,
    kVariety,
};

inline Rng MakeRng(uint64_t seed, Stream purpose, uint64_t extra = 0) {
    return Rng(Mix(seed, static_cast<uint64_t>(purpose), extra));
}

}  // namespace synth
}  // namespace tolvane
