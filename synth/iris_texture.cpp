// Iris textures: radial fibres at several scales, crypts, furrows, collarette and pigment spots,
// laid out in (radius, angle) so that every capture of one iris shows the same pattern.
#include "iris_texture.h"

#include <cmath>
#include <list>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "field.h"
#include "rng.h"
#include "synth.h"

namespace tolvane {
namespace synth {
namespace {

constexpr float kTwoPi = 6.28318530718f;

uint64_t IrisKey(uint32_t identity, int eye) {
    return (static_cast<uint64_t>(identity) << 1) | static_cast<uint64_t>(eye == 0 ? 0 : 1);
}

// Fibre noise at one scale: noise of the given size, blurred mostly along the radius.
cv::Mat FibreLayer(Rng& rng, int rows, int cols, double sigma_angle, double sigma_radius) {
    cv::Mat noise(rows, cols, CV_32FC1);
    FillNoise(noise, rng);
    cv::Mat layer = BlurWrap(noise, sigma_angle, sigma_radius);
    cv::Scalar mean, sd;
    cv::meanStdDev(layer, mean, sd);
    layer = (layer - mean[0]) / std::max(1e-6, sd[0]);
    if (rows != kTextureRows || cols != kTextureCols)
        layer = UpsampleWrap(layer, cv::Size(kTextureCols, kTextureRows));
    return layer;
}

// Bends the fibres: each radius row is shifted along the angle by a smooth amount.
cv::Mat Bend(const cv::Mat& src, Rng& rng) {
    const float spiral = rng.Uniform(-12.f, 12.f);
    const float wave = rng.Uniform(0.f, 3.f);
    const float freq = rng.Uniform(0.5f, 2.5f);
    const float phase = rng.Uniform(0.f, kTwoPi);
    cv::Mat out(src.size(), CV_32FC1);
    for (int y = 0; y < src.rows; ++y) {
        const float rho = static_cast<float>(y) / (src.rows - 1);
        const float shift = spiral * rho + wave * std::sin(kTwoPi * freq * rho + phase);
        // One shift per row: whole columns plus a fraction, wrapping around.
        const int cols = src.cols;
        const float fl = std::floor(shift);
        const float a = shift - fl;
        int base = static_cast<int>(fl) % cols;
        if (base < 0) base += cols;
        const float* in = src.ptr<float>(y);
        float* row = out.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            int i0 = x + base;
            if (i0 >= cols) i0 -= cols;
            const int i1 = i0 + 1 == cols ? 0 : i0 + 1;
            row[x] = in[i0] + a * (in[i1] - in[i0]);
        }
    }
    return out;
}

// Adds an elliptic blob centred at (theta0 in columns, rho0 in rows) with a soft edge.
void AddBlob(cv::Mat& tex, float col0, float row0, float half_cols, float half_rows, float depth,
             float rim) {
    const int r0 = std::max(0, static_cast<int>(row0 - half_rows * 1.3f) - 1);
    const int r1 = std::min(tex.rows - 1, static_cast<int>(row0 + half_rows * 1.3f) + 1);
    const int span = static_cast<int>(half_cols * 1.3f) + 1;
    for (int y = r0; y <= r1; ++y) {
        float* row = tex.ptr<float>(y);
        const float dy = (y - row0) / half_rows;
        for (int k = -span; k <= span; ++k) {
            const float c = std::floor(col0) + k;
            const float dx = (c - col0) / half_cols;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 1.3f) continue;
            int x = static_cast<int>(c) % tex.cols;
            if (x < 0) x += tex.cols;
            const float body = 1.f - Smoothstep(0.55f, 1.f, d);
            const float edge = std::exp(-((d - 1.05f) * (d - 1.05f)) / 0.02f);
            row[x] += depth * body + rim * edge;
        }
    }
}

}  // namespace

IrisLook LookOfIris(uint32_t identity, int eye) {
    // The two eyes of a person share their colour; the texture contrast differs a little.
    Rng person = MakeRng(identity, Stream::kAppearance);
    Rng own = MakeRng(identity, Stream::kAppearance, 1 + (eye == 0 ? 0 : 1));
    IrisLook look;
    look.mean = person.Clamped(98.f, 18.f, 68.f, 138.f) + own.Normal(0.f, 3.f);
    look.texture_sd = Clamp(person.Uniform(10.f, 21.f) + own.Normal(0.f, 1.5f), 8.5f, 24.f);
    look.limbus_dark = person.Uniform(0.25f, 0.55f);
    return look;
}

namespace {

// Collarette: a wavy ridge between the pupillary and the ciliary zone.
// Returns the collarette's mean radius (0..1).
float AddCollarette(cv::Mat& tex, Rng& rng) {
    const int rows = kTextureRows, cols = kTextureCols;
    const float rho_c = rng.Uniform(0.2f, 0.42f);
    float amp[3], freq[3], phase[3];
    for (int i = 0; i < 3; ++i) {
        amp[i] = rng.Uniform(0.006f, 0.035f);
        freq[i] = static_cast<float>(rng.Int(4, 19));
        phase[i] = rng.Uniform(0.f, kTwoPi);
    }
    const float zone = rng.Uniform(-1.2f, 1.2f);
    const float ridge = rng.Uniform(0.6f, 2.0f);
    const float ridge_w = rng.Uniform(0.012f, 0.03f);
    const float ruff = rng.Uniform(1.0f, 2.5f);
    for (int x = 0; x < cols; ++x) {
        const float th = kTwoPi * x / cols;
        float rc = rho_c;
        for (int i = 0; i < 3; ++i) rc += amp[i] * std::sin(freq[i] * th + phase[i]);
        const float ruff_edge = 0.045f + 0.015f * std::sin(23.f * th + phase[0]);
        // Rows far from the collarette and the ruff only see the zone's level.
        const int near0 = std::max(0, static_cast<int>((rc - 4.f * ridge_w) * (rows - 1)));
        const int near1 =
            std::min(rows - 1, static_cast<int>((rc + 7.f * ridge_w) * (rows - 1)) + 1);
        const int ruff_rows = static_cast<int>((ruff_edge + 0.02f) * (rows - 1)) + 1;
        for (int y = 0; y < rows; ++y) {
            const float rho = static_cast<float>(y) / (rows - 1);
            float v = zone * (1.f - Smoothstep(rc - 0.02f, rc + 0.02f, rho));
            if (y >= near0 && y <= near1) {
                const float d = (rho - rc) / ridge_w;
                v += ridge * std::exp(-0.5f * d * d);
                v -= 0.5f * ridge * std::exp(-0.5f * (d - 2.5f) * (d - 2.5f));
            }
            if (y <= ruff_rows)
                v -= ruff * (1.f - Smoothstep(ruff_edge - 0.02f, ruff_edge + 0.015f, rho));
            tex.at<float>(y, x) += v;
        }
    }
    return rho_c;
}

// Crypts: dark openings near the collarette, a few further out.
void AddCrypts(cv::Mat& tex, Rng& rng, float rho_c) {
    const int rows = kTextureRows, cols = kTextureCols;
    const int crypts = rng.Int(3, 22);
    for (int i = 0; i < crypts; ++i) {
        const float rho =
            Clamp(rng.Chance(0.7) ? rng.Normal(rho_c + 0.08f, 0.08f) : rng.Uniform(0.3f, 0.8f),
                  0.1f, 0.85f);
        AddBlob(tex, rng.Uniform(0.f, static_cast<float>(cols)), rho * (rows - 1),
                rng.Uniform(5.f, 28.f), rng.Uniform(2.5f, 11.f), -rng.Uniform(1.2f, 3.5f),
                rng.Uniform(0.f, 0.8f));
    }
}

// Concentric furrows: dark partial rings in the outer iris.
void AddFurrows(cv::Mat& tex, Rng& rng) {
    const int rows = kTextureRows, cols = kTextureCols;
    const int furrows = rng.Int(1, 6);
    for (int i = 0; i < furrows; ++i) {
        const float rho0 = rng.Uniform(0.55f, 0.93f);
        const float start = rng.Uniform(0.f, static_cast<float>(cols));
        const float length = rng.Uniform(0.15f, 1.f) * cols;
        const float width = rng.Uniform(0.8f, 2.2f);
        const float depth = rng.Uniform(0.8f, 2.4f);
        const float wob = rng.Uniform(0.f, 0.02f), wob_f = static_cast<float>(rng.Int(2, 9));
        for (int k = 0; k < static_cast<int>(length); ++k) {
            int x = static_cast<int>(start) + k;
            x %= cols;
            const float t = k / length;
            const float env = std::sin(3.14159f * t);
            const float rr = (rho0 + wob * std::sin(wob_f * kTwoPi * x / cols)) * (rows - 1);
            for (int y = std::max(0, static_cast<int>(rr - 3 * width));
                 y <= std::min(rows - 1, static_cast<int>(rr + 3 * width)); ++y) {
                const float d = (y - rr) / width;
                tex.at<float>(y, x) -= depth * env * std::exp(-0.5f * d * d);
            }
        }
    }
}

// Pigment spots: small, mostly dark.
void AddSpots(cv::Mat& tex, Rng& rng) {
    const int rows = kTextureRows, cols = kTextureCols;
    const int spots = rng.Int(0, 5);
    for (int i = 0; i < spots; ++i) {
        const float size = rng.Uniform(1.5f, 4.5f);
        AddBlob(tex, rng.Uniform(0.f, static_cast<float>(cols)),
                rng.Uniform(0.25f, 0.9f) * (rows - 1), size * 1.6f, size,
                rng.Chance(0.75) ? -rng.Uniform(2.f, 4.f) : rng.Uniform(1.5f, 3.f), 0.f);
    }
}

}  // namespace

cv::Mat GenerateIrisTexture(uint32_t identity, int eye) {
    Rng rng = MakeRng(IrisKey(identity, eye), Stream::kIris);
    const int rows = kTextureRows, cols = kTextureCols;

    // Radial fibres: the fine ones carry the code's short wavelengths, the coarse ones its long.
    const float w_fine = rng.Uniform(0.45f, 0.9f), w_mid = rng.Uniform(0.6f, 1.1f);
    const float w_coarse = rng.Uniform(0.5f, 1.1f), w_broad = rng.Uniform(0.3f, 0.8f);
    cv::Mat fibres = w_fine * FibreLayer(rng, rows / 2, cols, 1.1, 3.5) +
                     w_mid * FibreLayer(rng, rows / 4, cols / 2, 1.3, 3.25) +
                     w_coarse * FibreLayer(rng, rows / 2, cols / 2, 2.8, 5.0) +
                     w_broad * FibreLayer(rng, rows / 4, cols / 4, 2.5, 2.5);
    cv::Mat tex = Bend(fibres, rng);

    const float rho_c = AddCollarette(tex, rng);
    AddCrypts(tex, rng, rho_c);
    AddFurrows(tex, rng);
    AddSpots(tex, rng);

    cv::Scalar mean, sd;
    cv::meanStdDev(tex, mean, sd);
    tex = (tex - mean[0]) / std::max(1e-6, sd[0]);
    return tex;
}

cv::Mat IrisTexture(uint32_t identity, int eye) {
    // A small least-recently-used cache: training draws many identities, tests a few again.
    // Never destroyed: a renderer thread may still use it while a program exits.
    static auto* mutex = new std::mutex;
    static auto* cache = new std::list<std::pair<uint64_t, cv::Mat>>;
    constexpr size_t kCapacity = 256;
    const uint64_t key = IrisKey(identity, eye);
    {
        std::lock_guard<std::mutex> lock(*mutex);
        for (auto it = cache->begin(); it != cache->end(); ++it) {
            if (it->first == key) {
                cache->splice(cache->begin(), *cache, it);
                return it->second;
            }
        }
    }
    cv::Mat tex = GenerateIrisTexture(identity, eye);
    std::lock_guard<std::mutex> lock(*mutex);
    cache->emplace_front(key, tex);
    if (cache->size() > kCapacity) cache->pop_back();
    return tex;
}

}  // namespace synth
}  // namespace tolvane
