// Test entry point: a Qt application on the X server (Xvfb under CTest). The process ends with
// _exit after the tests, as the program does, because the window's workers never stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>

#include "sanitizer_quiet.h"
#include "synth.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // the build's test discovery
    QApplication app(argc, argv);
    // OpenCV makes some of its shared objects on first use without a lock; the stand-in camera's
    // render threads would race to make them. One frame drawn here makes them first.
    tolvane::synth::RenderFrame(0, 1, tolvane::synth::FrameParams(), false);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(result);
}
