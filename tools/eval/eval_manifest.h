// The manifest of an evaluation run: one eye image per row, with its subject, eye and sample.
#pragma once

#include <string>
#include <vector>

namespace tolvane::eval {

struct ManifestRow {
    std::string path;  // resolved against the manifest's folder
    std::string subject;
    std::string eye;
    std::string sample;
};

// Reads "path,subject,eye,sample" and its rows (empty lines skipped). Returns an empty string,
// else why the manifest was refused: it cannot be read, its header is wrong, a row has not four
// cells, or a row names an image that an earlier row names already (each would count as a
// genuine pair of the image with itself); the last two give the file's line number.
std::string ReadManifest(const std::string& path, std::vector<ManifestRow>* rows);

}  // namespace tolvane::eval
