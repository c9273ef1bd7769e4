// The stand-in camera's environment variables, read once into its first state.
#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "camsim_frames.h"
#include "camsim_state.h"

namespace camsim {

namespace {

// Reads a comma-separated script whose items are either a bare reading, taken to start at 0 s, or
// seconds:reading. A reading with no leading digits or outside 0..65535 is dropped, and an
// unparsable time becomes 0. The result is sorted by time, then reading, so "2:500,400,1.5:300"
// gives (0,400), (1.5,300), (2,500).
std::vector<std::pair<double, uint16_t>> ParseDistance(const char* text) {
    std::vector<std::pair<double, uint16_t>> script;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t colon = item.find(':');
        char* end = nullptr;
        if (colon == std::string::npos) {
            const long v = strtol(item.c_str(), &end, 10);
            if (end != item.c_str() && v >= 0 && v <= 65535) {
                script.emplace_back(0.0, static_cast<uint16_t>(v));
            }
            continue;
        }
        const double t = strtod(item.substr(0, colon).c_str(), nullptr);
        const std::string value = item.substr(colon + 1);
        const long v = strtol(value.c_str(), &end, 10);
        if (end != value.c_str() && v >= 0 && v <= 65535) {
            script.emplace_back(t, static_cast<uint16_t>(v));
        }
    }
    std::sort(script.begin(), script.end());
    return script;
}

// An unset or empty variable gives the fallback, but any other text goes through atoi, so "abc"
// yields 0 rather than the fallback.
int EnvInt(const char* name, int fallback) {
    const char* v = getenv(name);
    if (v == nullptr || *v == 0) {
        return fallback;
    }
    return atoi(v);
}

}  // namespace

// The first state follows the person running the program.
void ApplyEnvironment(State& s) {
    if (EnvInt("CAMSIM_ABSENT", 0) == 1) {
        s.plugged = false;
    }
    if (const char* d = getenv("CAMSIM_DISTANCE")) {
        auto script = ParseDistance(d);
        // A script with no valid item keeps the state's own default script.
        if (!script.empty()) {
            s.distance_script = script;
        }
    }
    const char* dir = getenv("CAMSIM_JPEG_DIR");
    if (dir != nullptr && *dir != 0) {
        auto frames = LoadJpegDir(dir);
        if (!frames.empty()) {
            s.frames = std::move(frames);
            s.want_default_frames = false;
            return;
        }
    }
    // Reached when no folder was given or it held no usable frame. The person defaults to 1 and is
    // floored at 0, so a render is always left pending; it begins only later, through
    // StartPendingRender.
    const int identity = std::max(0, EnvInt("CAMSIM_PERSON", 1));
    const int count = std::clamp(EnvInt("CAMSIM_FRAMES", 30), 1, 300);
    s.want_default_frames = false;
    s.pending_identity = identity;
    s.pending_count = count;
}

}  // namespace camsim
