// The image thread with a scripted eye detector: previews, eye images and their index, saved
// files and counters, damaged and oversized frames, detector and allocation failures.
#include <gtest/gtest.h>
#include <libyuv/scale.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "acquisition_testing.h"
#include "camera_test_support.h"
#include "camsim_control.h"
#include "data_queue.h"
#include "eye_detect_wrap.h"
#include "fake_eye_detect.h"
#include "img_convert.h"
#include "recv_img_handle.h"

namespace {

// Size of the frames the image thread is fed; its eye windows are clamped to it.
constexpr int kFrameWidth = 3280, kFrameHeight = 1840;

std::vector<unsigned char> Pattern(int w, int h) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = (x / 3 + y * 5) & 0xFF;
    return p;
}

// One camera frame and its decoded grey plane, made once per process.
struct Frame {
    std::vector<unsigned char> jpeg;
    // Decoded with the same TJpeg2Yuv the thread uses, so crops and previews can be compared byte
    // for byte instead of against the lossy source pattern.
    std::vector<unsigned char> grey;  // as the image thread decodes it
};

const Frame& CameraFrame() {
    static const Frame f = [] {
        Frame fr;
        const auto pattern = Pattern(kFrameWidth, kFrameHeight);
        fr.jpeg = camsim::EncodeGreyJpeg(pattern.data(), kFrameWidth, kFrameHeight);
        std::vector<unsigned char> yuv(DECODE_BUF_SIZE);
        TJpeg2Yuv(fr.jpeg.data(), fr.jpeg.size(), kFrameWidth, kFrameHeight, yuv.data());
        // Only the leading grey plane is kept from the decode buffer.
        fr.grey.assign(yuv.begin(), yuv.begin() + kFrameWidth * kFrameHeight);
        return fr;
    }();
    return f;
}

void PushFrame(const std::vector<unsigned char>& bytes, uint32_t w = kFrameWidth,
               uint32_t h = kFrameHeight) {
    T_StdListNode* node = GetRawDataVacancyNode();
    // ASSERT_NE in a void helper only returns from the helper, so the failure is recorded but the
    // calling test goes on.
    ASSERT_NE(node, nullptr);
    T_RawDataNode* raw = RawDataOf(node);
    raw->frame_format = 7;
    raw->width = w;
    raw->height = h;
    // The stated length is the whole input even when the copy is clipped to RAW_DATA_SIZE.
    raw->data_bytes = bytes.size();
    memcpy(raw->data, bytes.data(), std::min<size_t>(bytes.size(), RAW_DATA_SIZE));
    PutRawDataOccupyNode(node);
}

std::vector<unsigned char> Crop(int cx, int cy) {
    std::vector<unsigned char> out(IRIS_IMG_SIZE);
    // Reference eye window cut from the decoded grey plane with the same cropping the thread uses.
    CropEyeYUV400(cx, cy, kFrameWidth, kFrameHeight, CameraFrame().grey.data(), out.data());
    return out;
}

std::vector<unsigned char> Pixels(const QImage& img) {
    // Copies row by row, which drops any padding QImage keeps at the end of each scan line.
    const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> out;
    for (int y = 0; y < g.height(); ++y) {
        const uchar* line = g.constScanLine(y);
        out.insert(out.end(), line, line + g.width());
    }
    return out;
}

// Every Qt message while a test runs is recorded, and DebugCount counts exact matches only.
Recorded<std::string> g_debug_lines;

void RecordDebug(QtMsgType, const QMessageLogContext&, const QString& msg) {
    g_debug_lines.Add(msg.toStdString());
}

size_t DebugCount(const std::string& line) {
    const auto lines = g_debug_lines.Values();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The numbers of the eye images saved in a folder, per eye, in increasing order.
struct SavedNumbers {
    std::vector<int> left, right;
};

SavedNumbers Saved(const QString& folder) {
    SavedNumbers saved;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const bool left = name.startsWith("left-");
        // mid(5) or mid(6) skips the "left-" or "right-" prefix and chopped(4) drops ".bmp",
        // leaving the number; any other name fails the expectation.
        const QString number = name.mid(left ? 5 : 6).chopped(4);
        bool ok = false;
        const int n = number.toInt(&ok);
        EXPECT_TRUE(ok && name.endsWith(".bmp") && (left || name.startsWith("right-")))
            << name.toStdString();
        (left ? saved.left : saved.right).push_back(n);
    }
    std::sort(saved.left.begin(), saved.left.end());
    std::sort(saved.right.begin(), saved.right.end());
    return saved;
}

class ImageThread : public ::testing::Test {
  protected:
    // Each test starts with an empty log, a detector that finds no eyes and a freshly initialised
    // raw-frame queue.
    void SetUp() override {
        g_debug_lines.Clear();
        qInstallMessageHandler(RecordDebug);
        ScriptDetector(0, 0);
        ASSERT_EQ(InitRawDataList(), 0);
        QObject::connect(&m_img, &CImgHandle::NotifyShowBackground,
                         [this](const QImage& img) { m_previews.Add(img); });
        QObject::connect(&m_img, &CImgHandle::NotifyShowIris, [this](int eye, const QImage& img) {
            m_eyes.Add({eye, img});
        });
    }
    void TearDown() override {
        // A running thread is blocked taking a raw frame, so a one-byte frame is pushed to wake it
        // after the interruption request; only then can it be joined.
        if (m_img.isRunning()) {
            m_img.requestInterruption();
            PushFrame({0x00});  // wakes the wait; the frame is skipped
        }
        EXPECT_TRUE(m_end.Join());
        qInstallMessageHandler(nullptr);
        // Restores the default allocation hooks for the next test.
        AcquisitionSetTesting({});
    }
    // Pushes a frame and waits until the thread has queued its eye-image node, which it returns.
    T_IrisDataNode Process(const std::vector<unsigned char>& jpeg) {
        // Copies the node and returns it at once, so later frames still find a free eye-image
        // node.
        PushFrame(jpeg);
        T_StdListNode* node = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            node = GetIrisDataOccupyNodeTimeout(0, IRIS_WAIT_MS);
            return node != nullptr;
        }));
        T_IrisDataNode copy{};
        if (node != nullptr) {
            copy = *IrisDataOf(node);
            PutIrisDataVacancyNode(node);
        }
        return copy;
    }
    void Start() {
        m_img.start();
        // The thread initialises the eye-image queue itself; a first frame shows it is ready.
        Process(CameraFrame().jpeg);
        // The readiness frame's preview and eye signals are dropped so every test counts from
        // zero.
        m_previews.Clear();
        m_eyes.Clear();
    }

    CImgHandle m_img{nullptr};
    WorkerEnd m_end{m_img};
    Recorded<QImage> m_previews;
    Recorded<std::pair<int, QImage>> m_eyes;
};

TEST_F(ImageThread, FrameWithoutEyesGivesAPreviewAndAnEmptyNode) {
    Start();
    const T_IrisDataNode node = Process(CameraFrame().jpeg);
    EXPECT_EQ(node.left_valid, 0);
    EXPECT_EQ(node.right_valid, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_previews.Count() == 1; }));
    EXPECT_TRUE(m_eyes.Empty());

    // The preview: 640 x 360, point-sampled from the grey frame, upright and mirrored.
    const QImage preview = m_previews.Last();
    ASSERT_EQ(preview.width(), PREVIEW_WIDTH);
    ASSERT_EQ(preview.height(), PREVIEW_HEIGHT);
    std::vector<unsigned char> small(PREVIEW_WIDTH * PREVIEW_HEIGHT);
    // The expected preview point-samples the whole frame down to preview size with no filtering;
    // shown column x must equal reference column width - 1 - x, checked on every 7th row and 5th
    // column.
    libyuv::ScalePlane(CameraFrame().grey.data(), kFrameWidth, kFrameWidth, kFrameHeight,
                       small.data(), PREVIEW_WIDTH, PREVIEW_WIDTH, PREVIEW_HEIGHT,
                       libyuv::kFilterNone);
    const std::vector<unsigned char> shown = Pixels(preview);
    for (int y = 0; y < PREVIEW_HEIGHT; y += 7) {
        for (int x = 0; x < PREVIEW_WIDTH; x += 5) {
            ASSERT_EQ(shown[y * PREVIEW_WIDTH + x],
                      small[y * PREVIEW_WIDTH + PREVIEW_WIDTH - 1 - x])
                << x << "," << y;
        }
    }
}

TEST_F(ImageThread, TwoEyesAreSentSavedAndQueuedThenNumberingContinues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Box centres at x 1000 (first box) and 2000: the second is eye 0.
    ScriptDetector(0, 2, {900, 500, 1100, 700}, {1900, 520, 2100, 720});
    Start();
    m_img.SlotSetSaveState(true, dir.path());
    const T_IrisDataNode node = Process(CameraFrame().jpeg);
    ASSERT_EQ(node.left_valid, 1);
    ASSERT_EQ(node.right_valid, 1);
    const auto eye0 = Crop(2000, 620), eye1 = Crop(1000, 600);
    EXPECT_EQ(std::vector<unsigned char>(node.left_img, node.left_img + IRIS_IMG_SIZE), eye0);
    EXPECT_EQ(std::vector<unsigned char>(node.right_img, node.right_img + IRIS_IMG_SIZE), eye1);

    ASSERT_TRUE(WaitUntil([&] { return m_eyes.Count() == 2; }));
    const auto sent = m_eyes.Values();
    EXPECT_EQ(sent[0].first, EYE_LEFT);
    // Eye 0 is signalled first as EYE_LEFT, then eye 1 as EYE_RIGHT, both as 640 x 480 images.
    EXPECT_EQ(sent[1].first, EYE_RIGHT);
    EXPECT_EQ(sent[0].second.size(), QSize(640, 480));
    EXPECT_EQ(Pixels(sent[0].second), eye0);
    EXPECT_EQ(Pixels(sent[1].second), eye1);

    // The numbers go on for the life of the program: they start wherever earlier saves in this
    // process left them, the same for both eyes here.
    const SavedNumbers first = Saved(dir.path());
    ASSERT_EQ(first.left.size(), 1u);
    ASSERT_EQ(first.right.size(), 1u);
    // Numbering is per process, so only the relative steps after n and m are checked.
    const int n = first.left[0];
    EXPECT_GE(n, 1);
    const QString left1 = dir.filePath(QString("left-%1.bmp").arg(n));
    const QString right1 = dir.filePath(QString("right-%1.bmp").arg(first.right[0]));
    EXPECT_EQ(Pixels(QImage(left1)), eye0);
    EXPECT_EQ(Pixels(QImage(right1)), eye1);
    const int m = first.right[0];

    // Off: nothing saved, counters unchanged; on again: numbering goes on.
    m_img.SlotSetSaveState(false, dir.path());
    Process(CameraFrame().jpeg);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    m_img.SlotSetSaveState(true, dir.path());
    Process(CameraFrame().jpeg);
    // Frames processed with saving off consume no numbers.
    EXPECT_EQ(Saved(dir.path()).left, (std::vector<int>{n, n + 1}));
    EXPECT_EQ(Saved(dir.path()).right, (std::vector<int>{m, m + 1}));

    // A folder that cannot be written: still advances the counters, reports nothing.
    m_img.SlotSetSaveState(true, dir.filePath("missing/sub"));
    Process(CameraFrame().jpeg);
    m_img.SlotSetSaveState(true, dir.path());
    Process(CameraFrame().jpeg);
    EXPECT_EQ(Saved(dir.path()).left, (std::vector<int>{n, n + 1, n + 3}));
    // The failed save still used n + 2 and m + 2, so the next saved images are numbered n + 3 and
    // m + 3.
    EXPECT_EQ(Saved(dir.path()).right, (std::vector<int>{m, m + 1, m + 3}));
}

TEST_F(ImageThread, OneEyeGoesByTheMiddleOfTheFrame) {
    Start();
    // Centre x 200 is left of the middle, so eye 1 and right_valid; centre 1640 is eye 0 and
    // left_valid.
    ScriptDetector(0, 1, {100, 50, 300, 250});
    T_IrisDataNode node = Process(CameraFrame().jpeg);
    EXPECT_EQ(node.left_valid, 0);
    EXPECT_EQ(node.right_valid, 1);
    ScriptDetector(0, 1, {1600, 900, 1680, 940});
    node = Process(CameraFrame().jpeg);
    EXPECT_EQ(node.left_valid, 1);
    EXPECT_EQ(node.right_valid, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_eyes.Count() == 2; }));
    EXPECT_EQ(m_eyes.Values()[0].first, EYE_RIGHT);
    EXPECT_EQ(m_eyes.Values()[1].first, EYE_LEFT);
}

TEST_F(ImageThread, DetectorFailureStillGivesPreviewAndEmptyNode) {
    Start();
    // A nonzero result leaves the fake's output unwritten, and the thread treats the frame as
    // having no eyes.
    ScriptDetector(3, 2, {900, 500, 1100, 700}, {1900, 520, 2100, 720});
    const T_IrisDataNode node = Process(CameraFrame().jpeg);
    EXPECT_EQ(node.left_valid, 0);
    EXPECT_EQ(node.right_valid, 0);
    EXPECT_TRUE(WaitUntil([&] { return m_previews.Count() == 1; }));
    EXPECT_TRUE(m_eyes.Empty());
}

// Damaged frames, and frames whose planes would not fit the decode buffer, are skipped; every
// node goes back, and the next good frame is processed as usual.
TEST_F(ImageThread, DamagedAndOversizedFramesAreSkipped) {
    Start();
    ScriptDetector(0, 2, {900, 500, 1100, 700}, {1900, 520, 2100, 720});
    const auto& good = CameraFrame().jpeg;
    // A frame cut to 2000 bytes and one scrambled from byte 2 to 2999 with its first two bytes
    // kept.
    const std::vector<unsigned char> truncated(good.begin(), good.begin() + 2000);
    std::vector<unsigned char> garbage = good;
    for (size_t i = 2; i < 3000; ++i) garbage[i] = static_cast<unsigned char>(i * 77);
    const auto big_grey = Pattern(5000, 4000);
    const std::vector<unsigned char> big = camsim::EncodeGreyJpeg(big_grey.data(), 5000, 4000, 50);
    // The large frame must fit the raw buffer, so its refusal comes from the decode-size check and
    // not from truncation.
    ASSERT_LE(big.size(), static_cast<size_t>(RAW_DATA_SIZE));

    const int calls = DetectCalls();
    PushFrame(truncated);
    PushFrame(garbage);
    PushFrame(big, 5000, 4000);  // 4:2:2 planes of 40 MB
    // Each skipped frame logs "TJpeg2Yuv ERR" once; the detector, the preview and the eye-image
    // queue are never reached.
    ASSERT_TRUE(WaitUntil([] { return DebugCount("TJpeg2Yuv ERR") == 3; }));
    PushFrame(good, 3280, 1000);  // the header disagrees with the stated size
    ASSERT_TRUE(WaitUntil([] { return DebugCount("TJpeg2Yuv ERR") == 4; }));
    EXPECT_EQ(DetectCalls(), calls);
    EXPECT_TRUE(m_previews.Empty());
    EXPECT_EQ(GetIrisDataOccupyNodeTimeout(0, 0), nullptr);

    const T_IrisDataNode node = Process(good);
    EXPECT_EQ(node.left_valid, 1);
    EXPECT_TRUE(WaitUntil([&] { return m_previews.Count() == 1 && m_eyes.Count() == 2; }));
    // All four eye-image nodes and all three raw nodes are free again.
    std::vector<T_StdListNode*> iris, raw;
    while (T_StdListNode* n = GetIrisDataVacancyNode()) iris.push_back(n);
    while (T_StdListNode* n = GetRawDataVacancyNode()) raw.push_back(n);
    EXPECT_EQ(iris.size(), 4u);
    EXPECT_EQ(raw.size(), 3u);
    for (auto* n : iris) PutIrisDataVacancyNode(n);
    for (auto* n : raw) PutRawDataVacancyNode(n);
}

// A frame smaller than one eye image has no window to cut: it is shown but not cropped.
TEST_F(ImageThread, FrameSmallerThanAnEyeImageIsNotCropped) {
    Start();
    // A 320 x 240 frame cannot hold a 640 x 480 window, so even detected eyes give no eye image.
    ScriptDetector(0, 2, {10, 10, 60, 60}, {200, 10, 260, 60});
    const auto grey = Pattern(320, 240);
    const auto jpeg = camsim::EncodeGreyJpeg(grey.data(), 320, 240);
    PushFrame(jpeg, 320, 240);
    T_StdListNode* node = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (node = GetIrisDataOccupyNodeTimeout(0, 30)) != nullptr; }));
    EXPECT_EQ(IrisDataOf(node)->left_valid, 0);
    EXPECT_EQ(IrisDataOf(node)->right_valid, 0);
    PutIrisDataVacancyNode(node);
    EXPECT_TRUE(WaitUntil([&] { return m_previews.Count() == 1; }));
    EXPECT_TRUE(m_eyes.Empty());
}

TEST_F(ImageThread, NoEyeImageNodeGivesTheFrameBack) {
    Start();
    std::vector<T_StdListNode*> held;
    while (T_StdListNode* n = GetIrisDataVacancyNode()) held.push_back(n);
    ASSERT_EQ(held.size(), 4u);
    PushFrame(CameraFrame().jpeg);
    ASSERT_TRUE(WaitUntil([] { return DebugCount("img handle no iris data node") == 1; }));
    EXPECT_TRUE(m_previews.Empty());
    for (auto* n : held) PutIrisDataVacancyNode(n);
    std::vector<T_StdListNode*> raw;
    while (T_StdListNode* n = GetRawDataVacancyNode()) raw.push_back(n);
    EXPECT_EQ(raw.size(), 3u);
    for (auto* n : raw) PutRawDataVacancyNode(n);
}

// The switch and folder change while eye images are being saved (the thread sanitizer checks
// the pair): every image saved is whole and numbered once, and the state set last holds.
TEST_F(ImageThread, SaveStateChangesWhileSaving) {
    QTemporaryDir a, b;
    ScriptDetector(0, 2, {900, 500, 1100, 700}, {1900, 520, 2100, 720});
    Start();
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        // On two of every three iterations saving is switched on, alternating between folders a
        // and b, while frames are processed.
        for (int i = 0; !stop; ++i) m_img.SlotSetSaveState(i % 3 != 0, i % 2 ? a.path() : b.path());
    });
    for (int i = 0; i < 4; ++i) Process(CameraFrame().jpeg);
    stop = true;
    gui.join();
    // The last frame is saved with the state set after the other thread has stopped, so it must
    // land in a.
    m_img.SlotSetSaveState(true, a.path());
    Process(CameraFrame().jpeg);

    const auto eye0 = Crop(2000, 620), eye1 = Crop(1000, 600);
    for (const QTemporaryDir* d : {&a, &b}) {
        for (const QString& name : QDir(d->path()).entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(Pixels(QImage(d->filePath(name))), name.startsWith("left") ? eye0 : eye1);
        }
    }
    for (bool left : {true, false}) {
        SCOPED_TRACE(left ? "left" : "right");
        std::vector<int> all = left ? Saved(a.path()).left : Saved(a.path()).right;
        const std::vector<int> in_b = left ? Saved(b.path()).left : Saved(b.path()).right;
        all.insert(all.end(), in_b.begin(), in_b.end());
        std::sort(all.begin(), all.end());
        // Five frames allow at most five images per eye across both folders, numbered
        // consecutively with no gaps or repeats.
        ASSERT_GE(all.size(), 1u) << "the last frame is saved";
        ASSERT_LE(all.size(), 5u) << "one image per eye and frame at most";
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_EQ(all[i], all[i - 1] + 1) << "numbered once, no gaps";
        const std::vector<int> last_in_a = left ? Saved(a.path()).left : Saved(a.path()).right;
        ASSERT_FALSE(last_in_a.empty());
        EXPECT_EQ(last_in_a.back(), all.back()) << "the last frame went to the folder set last";
    }
}

std::atomic<int> g_allocs{0};
std::atomic<int> g_releases{0};

// The third allocation of the test fails and every other one goes to malloc; every release is
// counted before it is freed.
void* FailThird(size_t n) { return ++g_allocs == 3 ? nullptr : malloc(n); }
void CountRelease(void* p) {
    g_releases++;
    free(p);
}

TEST_F(ImageThread, EndsWhenTheDecodeBufferCannotBeAllocated) {
    g_allocs = 0;
    g_releases = 0;
    AcquisitionSetTesting({FailThird, CountRelease});
    // Two allocations succeed and the third fails; two releases show the first two were freed
    // before the thread ended on its own.
    m_img.start();
    ASSERT_TRUE(m_end.Join());
    EXPECT_EQ(g_allocs, 3);
    EXPECT_EQ(g_releases, 2);
    // The thread has ended, so a frame pushed afterwards produces no preview.
    PushFrame(CameraFrame().jpeg);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_previews.Empty());
}

}  // namespace
