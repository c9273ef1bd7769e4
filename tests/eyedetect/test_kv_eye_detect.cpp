// The handle layer and the flat interface: frame checks, detection image sizes, mapping back to
// frame pixels and the order of the two boxes. Uses a detector without networks where a detector
// is needed, so that the cascade finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "eye_detect_wrap.h"
#include "kv_eye_detect.h"

namespace {

DetInfo det(int x1, int y1, int x2, int y2, float score) {
    DetInfo b{};
    b.score = score;
    b.x1 = x1;
    b.x2 = x2;
    b.y1 = y1;
    b.y2 = y2;
    return b;
}

bool same(const T_KvEyeBox& b, int x1, int y1, int x2, int y2) {
    return b.x1 == x1 && b.y1 == y1 && b.x2 == x2 && b.y2 == y2;
}

TEST(KvEyeDet, DetectionImageAndMinimumSize) {
    const struct {
        int w, h, det_w, det_h, min_size;
    } rows[] = {{3280, 1840, 320, 359, 51}, {1920, 1080, 320, 360, 51}, {640, 480, 320, 480, 68},
                {192, 192, 96, 192, 30},    {5000, 5000, 320, 640, 91}, {5000, 192, 2500, 192, 30},
                {192, 5000, 96, 5000, 30}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
        const KvEyeScale s = KvEyeDetScale(r.w, r.h, std::min(r.w / 7, r.h / 7));
        EXPECT_EQ(s.det_width, r.det_w);
        EXPECT_EQ(s.det_height, r.det_h);
        EXPECT_EQ(s.min_size, r.min_size);
        EXPECT_FLOAT_EQ(s.fx, s.fy * 0.5f);
    }
    EXPECT_EQ(KvEyeDetScale(640, 480, 1000).min_size, 200);
}

TEST(KvEyeDet, MapsBoxesBackToTheFrame) {
    const KvEyeScale s = KvEyeDetScale(3280, 1840, 262);
    T_KvEyeOutput out;
    KvEyeFillOutput({det(100, 120, 150, 170, 0.9f)}, s, 3280, 1840, &out);
    EXPECT_EQ(out.eye_num, 1);
    EXPECT_TRUE(same(out.eye_box[0], 1025, 615, 1538, 871));
    EXPECT_TRUE(same(out.eye_box[1], 0, 0, 0, 0));

    // Beyond the frame: clamped to 0 and to the width / height themselves.
    KvEyeFillOutput({det(-3, -2, 400, 400, 0.9f)}, s, 3280, 1840, &out);
    EXPECT_TRUE(same(out.eye_box[0], 0, 0, 3280, 1840));

    KvEyeFillOutput({}, s, 3280, 1840, &out);
    EXPECT_EQ(out.eye_num, 0);
    EXPECT_TRUE(same(out.eye_box[0], 0, 0, 0, 0));
}

TEST(KvEyeDet, OrdersTwoBoxesBySmallerX1) {
    const KvEyeScale s = KvEyeDetScale(3280, 1840, 262);
    const DetInfo at_1804 = det(176, 100, 200, 130, 0.9f);
    const DetInfo at_902 = det(88, 100, 110, 130, 0.8f);
    T_KvEyeOutput out;

    KvEyeFillOutput({at_1804, at_902}, s, 3280, 1840, &out);  // best box on the right
    EXPECT_EQ(out.eye_num, 2);
    EXPECT_EQ(out.eye_box[0].x1, 902);
    EXPECT_EQ(out.eye_box[1].x1, 1804);

    DetInfo best_left = at_902;
    best_left.score = 0.95f;
    KvEyeFillOutput({best_left, at_1804}, s, 3280, 1840, &out);
    EXPECT_EQ(out.eye_box[0].x1, 902);

    // Equal x1: the lower-scored box first. A third box is not reported.
    const DetInfo best = det(88, 10, 110, 40, 0.9f);
    const DetInfo second = det(88, 150, 110, 180, 0.8f);
    const DetInfo third = det(10, 10, 20, 20, 0.7f);
    KvEyeFillOutput({best, second, third}, s, 3280, 1840, &out);
    EXPECT_EQ(out.eye_num, 2);
    EXPECT_EQ(out.eye_box[0].y1, 769);  // second: 150 / 0.195122
    EXPECT_EQ(out.eye_box[1].y1, 51);
}

TEST(KvEyeDet, RunChecksHandleAndFrame) {
    EXPECT_EQ(KvEyeDetRun(nullptr), 3);

    std::vector<char> frame(5000 * 5000, 100);
    T_KvEyeHandle handle{};
    handle.data = frame.data();
    handle.width = 640;
    handle.height = 480;
    handle.output.eye_num = 7;
    EXPECT_EQ(KvEyeDetRun(&handle), 3);  // no detector
    EXPECT_EQ(handle.output.eye_num, 0);

    MtcnnDetector unloaded;
    handle.detector = &unloaded;
    const struct {
        int w, h, code;
    } sizes[] = {{191, 1840, 4}, {3280, 5001, 4}, {192, 191, 4},  {5001, 192, 4},
                 {192, 192, 0},  {5000, 5000, 0}, {3280, 1840, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        handle.width = s.w;
        handle.height = s.h;
        handle.min_size = std::min(s.w / 7, s.h / 7);
        handle.output.eye_num = 7;
        EXPECT_EQ(KvEyeDetRun(&handle), s.code);
        EXPECT_EQ(handle.output.eye_num, 0);
    }
    handle.data = nullptr;
    handle.width = 640;
    EXPECT_EQ(KvEyeDetRun(&handle), 3);
}

TEST(EyeDetectFlat, BadArgumentsLeaveTheResultAlone) {
    std::vector<char> frame(640 * 480, 0);
    T_KvEyeOutput out{};
    out.eye_num = 9;
    EXPECT_EQ(EyeDetect(0, 480, frame.data(), &out), -1);
    EXPECT_EQ(EyeDetect(640, -1, frame.data(), &out), -1);
    EXPECT_EQ(EyeDetect(640, 480, nullptr, &out), -1);
    EXPECT_EQ(EyeDetect(640, 480, frame.data(), nullptr), -1);
    EXPECT_EQ(out.eye_num, 9);

    // A frame out of range gives 4 with a loaded detector and 3 without one; out is kept.
    EXPECT_EQ(EyeDetectInit(), 0);
    const int r = EyeDetect(191, 480, frame.data(), &out);
    EXPECT_TRUE(r == 4 || r == 3) << r;
    EXPECT_EQ(out.eye_num, 9);
}

}  // namespace
