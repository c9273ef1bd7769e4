// The data set writer: files, tables and manifest, the same bytes on any thread count, and
// --usable redrawing only the captures that are not usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dataset_writer.h"
#include "synth.h"

namespace {

using tolvane::synth::DatasetOptions;
using tolvane::synth::WriteDataset;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A plain comma split with no quoting. A trailing empty cell is dropped, so "a,b," gives two
// cells.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string c;
    while (std::getline(s, c, ',')) cells.push_back(c);
    return cells;
}

// labels.csv as rows of named cells, keyed by the image path.
std::map<std::string, std::map<std::string, std::string>> ReadLabels(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    // The first line is the header that names the cells of every following row.
    std::getline(f, line);
    const std::vector<std::string> header = Split(line);
    std::map<std::string, std::map<std::string, std::string>> rows;
    while (std::getline(f, line)) {
        const std::vector<std::string> cells = Split(line);
        std::map<std::string, std::string> row;
        // Cells beyond the header are ignored, and missing ones are simply absent from the row.
        for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        // Rows are keyed by their first cell, so a repeated path keeps only its last row. An empty
        // line throws here, because it has no first cell.
        rows[cells.at(0)] = row;
    }
    return rows;
}

// The rule, restated here from the truth columns as written (three decimals).
bool Usable(const std::map<std::string, std::string>& r) {
    // r.at throws if a column is missing, which fails the test rather than reading it as 0.
    auto v = [&](const char* k) { return std::atof(r.at(k).c_str()); };
    const double x = v("iris_x"), y = v("iris_y"), rad = v("iris_r");
    // The 0.001 slack on each bound absorbs the rounding of values written with three decimals.
    return r.at("has_eye") == "1" && r.at("closed") == "0" && x - rad >= 3.999 &&
           y - rad >= 3.999 && x + rad <= 635.001 && y + rad <= 475.001 &&
           v("upper_lid") <= 0.3501 && std::fabs(v("rotation")) <= 3.5001;
}

// Each test gets a fresh unique folder from mkdtemp, and TearDown removes it with everything
// inside.
class SynthDataset : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/synth_dataset_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// The same options are written twice, once on one thread and once on three, into sibling folders
// whose files must match byte for byte.
TEST_F(SynthDataset, WritesTheSameBytesOnAnyThreadCount) {
    DatasetOptions o;
    o.subjects = 2;
    o.samples = 2;
    o.negatives = 1;
    o.frames = 1;
    o.seed = 9;
    o.out = dir_ + "/one";
    o.threads = 1;
    ASSERT_EQ(WriteDataset(o), 0);
    o.out = dir_ + "/three";
    o.threads = 3;
    ASSERT_EQ(WriteDataset(o), 0);

    const std::string manifest = Slurp(dir_ + "/one/manifest.csv");
    // 2 subjects × 2 eyes × 2 samples make 8 rows, ordered by subject, then eye, then sample.
    // Negatives are not listed.
    EXPECT_EQ(manifest,
              "path,subject,eye,sample\n"
              "eyes/s000001_e0_n0000.png,1,0,0\neyes/s000001_e0_n0001.png,1,0,1\n"
              "eyes/s000001_e1_n0000.png,1,1,0\neyes/s000001_e1_n0001.png,1,1,1\n"
              "eyes/s000002_e0_n0000.png,2,0,0\neyes/s000002_e0_n0001.png,2,0,1\n"
              "eyes/s000002_e1_n0000.png,2,1,0\neyes/s000002_e1_n0001.png,2,1,1\n");
    for (const char* f : {"manifest.csv", "labels.csv", "frames.csv", "eyes/s000002_e1_n0001.png",
                          "eyes/neg_000000.png", "frames/frame_000000.png"}) {
        SCOPED_TRACE(f);
        const std::string a = Slurp(dir_ + "/one/" + f);
        // The file must exist and have bytes, since two missing files would also compare equal.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, Slurp(dir_ + "/three/" + f));
    }
    // One header and one row per image, negatives included.
    const std::string labels = Slurp(dir_ + "/one/labels.csv");
    // One header, 8 eye rows and 1 negative give 10 newlines.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), '\n'), 1 + 8 + 1);
    // A negative has subject -1.
    EXPECT_NE(labels.find("eyes/neg_000000.png,-1,0,0,"), std::string::npos);
}

TEST_F(SynthDataset, ReportsAnUnwritableFolder) {
    DatasetOptions o;
    o.subjects = 1;
    o.samples = 1;
    o.out = dir_ + "/missing/deeper";
    // WriteDataset returns 1 when the output folder's parent does not exist.
    EXPECT_EQ(WriteDataset(o), 1);
}

TEST_F(SynthDataset, UsableRedrawsOnlyTheCapturesThatAreNotUsable) {
    DatasetOptions o;
    o.subjects = 3;
    o.samples = 3;
    o.negatives = 1;
    o.seed = 4242;
    // One thread first: OpenCV sets up its encoders and matrix expressions lazily, behind
    // guards the thread sanitizer cannot see from the uninstrumented library.
    o.threads = 1;
    o.out = dir_ + "/plain";
    ASSERT_EQ(WriteDataset(o), 0);
    o.usable = true;
    o.threads = 3;
    o.out = dir_ + "/usable";
    ASSERT_EQ(WriteDataset(o), 0);

    const auto plain = ReadLabels(dir_ + "/plain/labels.csv");
    const auto usable = ReadLabels(dir_ + "/usable/labels.csv");
    // 3 subjects × 2 eyes × 3 samples make 18 rows, plus 1 negative, for 19.
    ASSERT_EQ(plain.size(), 19u);
    ASSERT_EQ(usable.size(), plain.size());
    // Redraws keep every path, so both manifests match.
    EXPECT_EQ(Slurp(dir_ + "/plain/manifest.csv"), Slurp(dir_ + "/usable/manifest.csv"));
    int redrawn = 0;
    for (const auto& [path, row] : usable) {
        SCOPED_TRACE(path);
        const auto& before = plain.at(path);
        const bool negative = row.at("subject") == "-1";
        if (!negative) {
            // After a usable run, every eye row passes the rule.
            EXPECT_TRUE(Usable(row));
        }
        // A row counts as kept exactly when the plain run already had it usable or it is a
        // negative. Its labels row and PNG bytes must then be unchanged, and both must differ
        // otherwise.
        const bool kept = negative || Usable(before);
        EXPECT_EQ(row == before, kept);
        EXPECT_EQ(Slurp(dir_ + "/plain/" + path) == Slurp(dir_ + "/usable/" + path), kept);
        redrawn += !kept;
        if (!kept) {
            // The seed written is the one of the image written.
            const tolvane::synth::EyeSample s = tolvane::synth::RenderEye(
                std::strtoull(row.at("seed").c_str(), nullptr, 10),
                static_cast<uint32_t>(std::atoi(row.at("subject").c_str())),
                std::atoi(row.at("eye").c_str()));
            const cv::Mat written = cv::imread(dir_ + "/usable/" + path, cv::IMREAD_GRAYSCALE);
            ASSERT_EQ(written.size(), s.image.size());
            EXPECT_EQ(cv::countNonZero(written != s.image), 0);
        }
    }
    // At least three redraws are needed so the comparison above actually exercises redrawing.
    EXPECT_GT(redrawn, 2) << "the seed gives too few captures to redraw; pick another";

    // The redraws do not depend on the thread count either.
    o.threads = 1;
    o.out = dir_ + "/usable1";
    ASSERT_EQ(WriteDataset(o), 0);
    EXPECT_EQ(Slurp(dir_ + "/usable/labels.csv"), Slurp(dir_ + "/usable1/labels.csv"));
}

}  // namespace
