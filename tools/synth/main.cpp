// tolvane-synth: a synthetic near-infrared data set (PNG images, labels, manifest) on disk.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataset_writer.h"
#include "variety.h"

namespace {

// Prints the help text to standard error, both for --help and after a usage error.
void Usage() {
    std::fputs(
        "usage: tolvane-synth --out DIR [--subjects N] [--samples N] [--negatives N]\n"
        "                     [--frames N] [--masks] [--usable] [--seed N]\n"
        "                     [--first-subject N] [--threads N] [--sheet FILE.png]\n"
        "                     [--variety NAME]\n"
        "       tolvane-synth --sheet FILE.png [--seed N] [--variety NAME]\n"
        "Writes DIR/eyes/*.png, DIR/labels.csv, DIR/manifest.csv (path,subject,eye,sample),\n"
        "DIR/frames/*.png and DIR/frames.csv. The same arguments give the same bytes.\n"
        "--usable redraws every capture of a subject (not negatives, not frames) until it is\n"
        "open, its iris lies wholly in the image with 4 px to spare, the upper lid covers at\n"
        "most 0.35 of the iris and the iris is turned by at most 3.5 degrees (at most 200\n"
        "draws; labels.csv gives the seed of the draw written).\n"
        "--variety draws every image beyond the standard ranges: wide mixes all the widened\n"
        "traits; small-iris, eyebrow, makeup, low-contrast, soft, off-centre, large-iris-lid,\n"
        "small-pupil, glasses, bright-face, tilt (frames) and hair (frames) each give one\n"
        "trait at its hard end, for a held-out set per trait. labels.csv and frames.csv record\n"
        "the traits drawn; standard (the default) gives the same bytes as without the option.\n",
        stderr);
}

// Rejects an empty string (end == text), characters after the digits and values outside lo..hi;
// out is written only on success. For example, with 1..256, "12" gives 12, while "12k" and "0" are
// refused.
bool ParseNumber(const char* text, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (!end || *end != '\0' || end == text || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tolvane::synth::DatasetOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options that take no value are handled before the value check, so they may come last on
        // the line.
        if (a == "--masks") {
            o.masks = true;
            continue;
        }
        if (a == "--usable") {
            o.usable = true;
            continue;
        }
        // --help returns at once with status 0, whatever options came before it.
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        }
        // Every remaining option takes the next argument as its value; an option at the end of the
        // line with none is an error.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tolvane-synth: %s needs a value\n", a.c_str());
            Usage();
            return 1;
        }
        const char* v = argv[++i];
        long long n = 0;
        bool ok = true;
        // A repeated option replaces its earlier value.
        if (a == "--out") {
            o.out = v;
        } else if (a == "--sheet") {
            o.sheet = v;
        } else if (a == "--subjects") {
            // The comma operator assigns the field even when parsing failed, but ok is then false
            // and the run ends below.
            ok = ParseNumber(v, 0, 1000000, &n), o.subjects = static_cast<int>(n);
        } else if (a == "--samples") {
            ok = ParseNumber(v, 0, 100000, &n), o.samples = static_cast<int>(n);
        } else if (a == "--negatives") {
            ok = ParseNumber(v, 0, 10000000, &n), o.negatives = static_cast<int>(n);
        } else if (a == "--frames") {
            ok = ParseNumber(v, 0, 1000000, &n), o.frames = static_cast<int>(n);
        } else if (a == "--seed") {
            ok = ParseNumber(v, 0, 0x7FFFFFFFFFFFFFFFll, &n), o.seed = static_cast<uint64_t>(n);
        } else if (a == "--first-subject") {
            ok = ParseNumber(v, 0, 0xFFFFFFFFll, &n), o.first_subject = static_cast<uint32_t>(n);
        } else if (a == "--variety") {
            o.variety = tolvane::synth::VarietyFromName(v);
            // An unknown variety name gives a negative value and is refused.
            ok = o.variety >= 0;
        } else if (a == "--threads") {
            ok = ParseNumber(v, 1, 256, &n), o.threads = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "tolvane-synth: unknown option %s\n", a.c_str());
            Usage();
            return 1;
        }
        if (!ok) {
            std::fprintf(stderr, "tolvane-synth: bad value for %s: %s\n", a.c_str(), v);
            return 1;
        }
    }
    // A run must ask for a data set folder, a contact sheet, or both.
    if (o.out.empty() && o.sheet.empty()) {
        Usage();
        return 1;
    }
    // Without --out, only the contact sheet is drawn, from the seed and variety alone; the counts
    // and the other options play no part.
    if (o.out.empty()) return tolvane::synth::WriteContactSheet(o.sheet, o.seed, o.variety) ? 0 : 1;
    // WriteDataset's return value becomes the exit status directly.
    return tolvane::synth::WriteDataset(o);
}
