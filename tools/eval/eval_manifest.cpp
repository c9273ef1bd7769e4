// Reading the evaluation manifest, refusing rows that would give false pairs.
#include "eval_manifest.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace tolvane::eval {

namespace {

// No quoting is handled, and a trailing comma yields no empty cell, so "a,b,c," has three cells
// and is refused as malformed.
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    return cells;
}

}  // namespace

std::string ReadManifest(const std::string& path, std::vector<ManifestRow>* rows) {
    std::ifstream in(path);
    if (!in) return "cannot read manifest " + path;
    std::string line;
    std::getline(in, line);
    // Strips the carriage return of CRLF files before the exact header match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "path,subject,eye,sample") return "manifest header must be path,subject,eye,sample";
    const fs::path base = fs::path(path).parent_path();
    // Spellings of one file ("a.png", "./a.png", "x/../a.png") are one image.
    std::map<std::string, int> first_line_of;
    for (int number = 2; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> c = SplitCsv(line);
        if (c.size() != 4) {
            return "malformed manifest line " + std::to_string(number) + ": " + line;
        }
        const std::string image = (base / c[0]).string();
        // The row keeps the spelling as written, joined to the folder, while the key is absolute
        // and lexically normalised. Symlinks are not resolved, so two links to one file give two
        // keys.
        const std::string key = fs::absolute(base / c[0]).lexically_normal().string();
        // emplace keeps the first line number for a key, which the message then cites.
        const auto [it, added] = first_line_of.emplace(key, number);
        if (!added) {
            return "manifest line " + std::to_string(number) + " names the image of line " +
                   std::to_string(it->second) + " again: " + c[0];
        }
        // On a later refusal the rows pushed so far stay in rows.
        rows->push_back({image, c[1], c[2], c[3]});
    }
    return "";
}

}  // namespace tolvane::eval
