// Test entry point: a Qt application on the X server (Xvfb under CTest). The process ends with
// _exit after the tests, as the program does, because the window's workers never stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(result);
}
