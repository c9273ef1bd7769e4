// OpenCV's own worker threads stay off, so that the thread sanitizer sees only ours.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

class SerialOpenCv : public ::testing::Environment {
  public:
    void SetUp() override { cv::setNumThreads(1); }
};

::testing::Environment* const kSerial = ::testing::AddGlobalTestEnvironment(new SerialOpenCv);

}  // namespace
