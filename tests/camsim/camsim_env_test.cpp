// The stand-in's environment variables, read once by a program that uses it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "camsim_control.h"

namespace {

// Runs the probe with the given environment settings and returns its output line.
std::string Probe(const std::string& env, const std::string& args = "") {
    const std::string cmd = "env " + env + " " CAMSIM_ENV_PROBE " " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char line[256] = {};
    const bool got = fgets(line, sizeof(line), p) != nullptr;
    pclose(p);
    std::string out = got ? line : "";
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(CamsimEnvironment, AbsentDistanceAndJpegFolder) {
    EXPECT_EQ(Probe("CAMSIM_ABSENT=1"), "absent");

    char dir_template[] = "/tmp/camsim_env_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::vector<uint8_t> grey(3280 * 1840, 77);
    const std::vector<uint8_t> jpeg = camsim::EncodeGreyJpeg(grey.data(), 3280, 1840);
    const std::string file = dir + "/a.jpg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    const std::string out = Probe("CAMSIM_JPEG_DIR=" + dir + " CAMSIM_DISTANCE=0:321,60:500");
    unlink(file.c_str());
    rmdir(dir.c_str());
    EXPECT_EQ(out, "present 321 " + std::to_string(jpeg.size()));

    EXPECT_EQ(Probe("CAMSIM_DISTANCE=388 CAMSIM_JPEG_DIR=/nonexistent").rfind("present 388 ", 0),
              0u);
}

// The person is drawn by a thread of the stand-in; a program that ends while it draws, at any
// point of the first frame, exits cleanly.
TEST(CamsimEnvironment, ExitWhileThePersonIsDrawn) {
    for (const int wait_us : {0, 20000, 60000}) {
        EXPECT_EQ(Probe("CAMSIM_PERSON=3 ", std::to_string(wait_us)), "listed") << wait_us;
    }
}

}  // namespace
