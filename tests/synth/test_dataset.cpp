// The data set writer: files, tables and manifest, the same bytes on any thread count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dataset_writer.h"

namespace {

using tolvane::synth::DatasetOptions;
using tolvane::synth::WriteDataset;

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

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
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, Slurp(dir_ + "/three/" + f));
    }
    // One header and one row per image, negatives included.
    const std::string labels = Slurp(dir_ + "/one/labels.csv");
    EXPECT_EQ(std::count(labels.begin(), labels.end(), '\n'), 1 + 8 + 1);
    EXPECT_NE(labels.find("eyes/neg_000000.png,-1,0,0,"), std::string::npos);
}

TEST_F(SynthDataset, ReportsAnUnwritableFolder) {
    DatasetOptions o;
    o.subjects = 1;
    o.samples = 1;
    o.out = dir_ + "/missing/deeper";
    EXPECT_EQ(WriteDataset(o), 1);
}

}  // namespace
