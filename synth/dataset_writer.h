// Writing a synthetic data set: eye images, frames, their labels and the contact sheet.
#pragma once

#include <cstdint>
#include <string>

#include "synth_c.h"

namespace tolvane {
namespace synth {

struct DatasetOptions {
    std::string out;      // output folder (created when missing)
    int subjects = 10;    // people; each has two eyes
    int samples = 5;      // captures per eye
    int negatives = 0;    // eye images without an eye
    int frames = 0;       // whole frames
    bool masks = false;   // also write the three masks of every eye image as PNG
    bool usable = false;  // redraw every subject capture until it is of usable quality
    uint64_t seed = 1;
    uint32_t first_subject = 1;  // identity of the first subject
    int threads = 1;
    std::string sheet;                             // contact sheet PNG path, empty: none
    int variety = TOLVANE_SYNTH_VARIETY_STANDARD;  // of every image, frame and the sheet
};

// Writes the data set; returns 0, or 1 after printing the reason to standard error.
int WriteDataset(const DatasetOptions& options);

// Writes a contact sheet of 24 eye images and 4 frames of a variety (TOLVANE_SYNTH_VARIETY_*)
// from seed; returns true on success.
bool WriteContactSheet(const std::string& path, uint64_t seed,
                       int variety = TOLVANE_SYNTH_VARIETY_STANDARD);

}  // namespace synth
}  // namespace tolvane
