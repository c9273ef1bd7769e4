// Frame sources of the stand-in camera and the camera's JPEG encoding.
#include "camsim_frames.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "synth.h"

namespace camsim {

std::vector<uint8_t> EncodeGreyJpeg(const uint8_t* grey, int width, int height, int quality) {
    std::vector<uint8_t> out;
    if (grey == nullptr || width <= 0 || height <= 0) {
        return out;
    }
    tjhandle tj = tjInitCompress();
    if (tj == nullptr) {
        return out;
    }
    // The camera sends 4:2:2 MJPEG; a near-infrared picture has neutral chroma.
    const int cw = (width + 1) / 2;
    std::vector<uint8_t> chroma(static_cast<size_t>(cw) * height, 128);
    const unsigned char* planes[3] = {grey, chroma.data(), chroma.data()};
    const int strides[3] = {width, cw, cw};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompressFromYUVPlanes(tj, planes, width, strides, height, TJSAMP_422, &jpeg, &size,
                                quality, TJFLAG_ACCURATEDCT) == 0) {
        out.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

Frame TestPatternFrame() {
    // Never destroyed: a stream may still run while the program exits.
    static const Frame* frame = [] {
        std::vector<uint8_t> grey(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                grey[static_cast<size_t>(y) * kWidth + x] =
                    static_cast<uint8_t>(60 + (x / 16 + y / 12) % 120);
            }
        }
        return new Frame(std::make_shared<const std::vector<uint8_t>>(
            EncodeGreyJpeg(grey.data(), kWidth, kHeight)));
    }();
    return *frame;
}

namespace {

bool IsCameraJpeg(const std::vector<uint8_t>& bytes) {
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr) {
        return false;
    }
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    const bool ok =
        tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &subsamp, &colorspace) == 0 &&
        w == kWidth && h == kHeight;
    tjDestroy(tj);
    return ok;
}

bool HasJpegSuffix(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    auto ends = [&](const char* s) {
        const std::string suffix(s);
        return lower.size() >= suffix.size() &&
               lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends(".jpg") || ends(".jpeg");
}

// A steady person: the head drifts a few pixels, the eyes vary frame by frame.
std::vector<uint8_t> RenderPersonFrame(uint32_t identity, int index, int count) {
    tolvane::synth::FrameParams p;
    p.person = 1;
    p.out_chance = 0.0f;
    const uint32_t h = identity * 2654435761u;
    p.centre_x = 1640.0f + static_cast<float>(static_cast<int>(h % 301) - 150);
    p.centre_y = 920.0f + static_cast<float>(static_cast<int>((h >> 9) % 161) - 80);
    p.eye_distance = 1400.0f + static_cast<float>((h >> 17) % 400);
    p.tilt_deg = static_cast<float>(static_cast<int>((h >> 5) % 7) - 3);
    const double phase = 2.0 * M_PI * index / std::max(1, count);
    p.centre_x += static_cast<float>(8.0 * std::sin(phase));
    p.centre_y += static_cast<float>(5.0 * std::cos(phase));
    const auto sample = tolvane::synth::RenderFrame(
        static_cast<uint64_t>(identity) * 7919u + static_cast<uint64_t>(index), identity, p, false);
    if (sample.image.empty() || sample.image.cols != kWidth || sample.image.rows != kHeight ||
        !sample.image.isContinuous()) {
        return {};
    }
    return EncodeGreyJpeg(sample.image.data, kWidth, kHeight);
}

}  // namespace

std::vector<Frame> LoadJpegDir(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (HasJpegSuffix(e->d_name)) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<Frame> frames;
    for (const auto& name : names) {
        std::string path = folder;
        path += '/';
        path += name;
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        if (IsCameraJpeg(bytes)) {
            frames.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
        } else {
            fprintf(stderr, "camsim: %s is not a %d x %d JPEG, skipped\n", name.c_str(), kWidth,
                    kHeight);
        }
    }
    return frames;
}

void StartSyntheticRender(State& s, uint32_t identity, int count) {
    // A program may return from main while a renderer is in the middle of a frame. Exit runs
    // handlers and destroys static objects in the reverse order of their registration, so the
    // renderers are stopped before anything made before this point is destroyed (OpenCV's
    // thread-local storage among it), and once more before what their first frame made.
    static std::once_flag before_first_render;
    std::call_once(before_first_render, [] { atexit(StopRenderersAtExit); });
    const uint64_t gen = ++s.source_gen;
    State* state = &s;
    s.renderers_running++;
    s.renderers.emplace_back([state, gen, identity, count] {
        // Destroyed after the frame lock below, on every way out.
        struct Ended {
            State* state;
            ~Ended() {
                std::lock_guard<std::mutex> lk(state->mu);
                state->renderers_running--;
                state->renderer_ended.notify_all();
            }
        } ended{state};
        for (int i = 0; i < count; ++i) {
            auto jpeg = RenderPersonFrame(identity, i, count);
            static std::once_flag after_first_frame;
            std::call_once(after_first_frame, [] { atexit(StopRenderersAtExit); });
            std::lock_guard<std::mutex> lk(state->mu);
            if (state->source_gen != gen) {
                return;
            }
            if (!jpeg.empty()) {
                state->frames.push_back(
                    std::make_shared<const std::vector<uint8_t>>(std::move(jpeg)));
            }
        }
    });
}

}  // namespace camsim
