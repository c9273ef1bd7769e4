// The window fixture: store redirection, engines, camera, window and the operator's answers.
#include "window_fixture.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <cstdio>
#include <filesystem>

#include "eye_detect_wrap.h"
#include "img_convert.h"
#include "irisTemplate.h"
#include "iris_recognition_wrap.h"
#include "reg_data_sm.h"
#include "store_seam.h"
#include "synth.h"
#include "user_store.h"

// Deletes System V segments whose key files in the temporary folder carry the test prefix, but
// only when no process is attached and the process that made the segment is gone. A segment that
// is still attached, or whose maker still exists, is kept, so the live registry of a parallel test
// process survives.
void ReclaimAbandonedRegistries() {
    const std::string tmp = QDir::tempPath().toStdString();
    DIR* dir = opendir(tmp.c_str());
    if (dir == nullptr) return;
    // Qt names the key file of a segment after the key's letters: "tolvane-app-..." keys.
    const std::string prefix = "qipc_sharedmemory_tolvaneapp";
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = tmp + "/" + name;
        // Size 0 and no flags only look up an existing segment for the key made from the file;
        // when there is none the id is negative and the entry is skipped.
        const int id = shmget(ftok(path.c_str(), 'Q'), 0, 0);
        shmid_ds info{};
        if (id < 0 || shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0) continue;
        // Signal 0 sends nothing and only probes the pid: success, or EPERM for another user's
        // process, both mean that process still exists.
        if (kill(info.shm_cpid, 0) == 0 || errno == EPERM) continue;  // its maker still runs
        // The key file goes after its segment, so a later scan finds neither.
        shmctl(id, IPC_RMID, nullptr);
        unlink(path.c_str());
    }
    closedir(dir);
}

// Reclaims before making its own segment, and points the store at a per-process key and a
// temporary folder before RUCreateMem, so the registry is made on the test's key.
void AppWindowTest::SetUp() {
    ReclaimAbandonedRegistries();
    char pattern[] = "/tmp/tolvane-app-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    key_ = "tolvane-app-test-" + std::to_string(getpid());
    // The worker makes the database folder, as on a first start.
    db_path_ = dir_ + "/db/user_info.db";
    const std::string db_dir = dir_ + "/db";
    RedirectStore(key_.c_str(), db_dir.c_str(), db_path_.c_str(), "tester");
    ASSERT_EQ(RUCreateMem(), 0);
    // A function-local static runs the engine set-up once per process, however many tests that
    // process runs.
    static const bool engines = [] {
        IrisRecInit();
        EyeDetectInit();
        return true;
    }();
    (void)engines;
    camsim::Reset();
    // A fresh answerer per test, so the planned answers and the seen log start empty.
    answers_ = std::make_unique<ModalAnswerer>();
}

void AppWindowTest::TearDown() {
    // Every operation has reported by now, so no worker is inside the registry, unless the test
    // says otherwise; its segment is then left to the next test's reclaim.
    window_.reset();
    answers_.reset();
    if (!registry_in_use_) {
        RUReleaseForTesting();
        UnredirectStore();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

MainWindow* AppWindowTest::Open() {
    window_ = std::make_unique<MainWindow>(nullptr);
    // SimSun at 15 pixels, the font the start-up test expects the program itself to report
    // ("window SimSun 15").
    QFont font(QStringLiteral("SimSun"), -1, -1, false);
    font.setPixelSize(15);
    window_->setFont(font);
    window_->show();
    return window_.get();
}

// The six names follow the same order and count as All(), so Buttons() == All(true) checks each
// button.
std::vector<bool> AppWindowTest::Buttons() {
    std::vector<bool> state;
    for (const char* name : {"pushButton_enroll", "pushButton_verify", "pushButton_search",
                             "pushButton_del", "pushButton_clean", "pushButton_view"}) {
        state.push_back(W<QPushButton>(name)->isEnabled());
    }
    return state;
}

bool AppWindowTest::WaitOnline() {
    return WaitUntil([&] { return Text("label_v_online_status") == QString::fromUtf8("在线"); },
                     kReportLimitMs);
}

void AppWindowTest::OpenOnlineBeforePersonOne() {
    camsim::UseSyntheticPerson(1, 12);
    Open();
    ASSERT_TRUE(WaitOnline());
    ASSERT_TRUE(Networks().templates)
        << "the compiled-in networks make too few templates of the synthetic person";
}

void AppWindowTest::Click(const char* button) {
    QTest::mouseClick(W<QAbstractButton>(button), Qt::LeftButton);
}

SeenModal AppWindowTest::WaitModal(size_t seen_before, int limit_ms) {
    const bool came = WaitUntil([&] { return answers_->Seen().size() > seen_before; }, limit_ms);
    EXPECT_TRUE(came) << "no box came";
    // On a timeout the failure is recorded, but the test goes on with an empty SeenModal, whose
    // empty text fails the callers' comparisons.
    return came ? answers_->Seen().back() : SeenModal{};
}

void AppWindowTest::Register(const QString& name) {
    answers_->Plan(ModalAnswerer::TypeName(name));
    Click("pushButton_enroll");
}

bool AppWindowTest::RegisterAndWait(const QString& name, SeenModal* result) {
    const size_t before = answers_->Seen().size();
    Register(name);
    // The name dialog, then the result box.
    *result = WaitModal(before + 1);
    return result->text == QString::fromUtf8("注册成功");
}

void AppWindowTest::SelectRow(int row) {
    QTableWidget* table = W<QTableWidget>("tableWidget_register");
    // Scrolling first keeps the cell inside the viewport, so the click at its centre lands on it;
    // a row without an item scrolls to the first cell instead.
    table->scrollToItem(table->item(row, 0) != nullptr ? table->item(row, 0) : table->item(0, 0));
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

SeenModal AppWindowTest::RunOp(const char* button) {
    const size_t before = answers_->Seen().size();
    Click(button);
    return WaitModal(before);
}

QStringList AppWindowTest::TableNames() {
    QStringList names;
    QTableWidget* table = W<QTableWidget>("tableWidget_register");
    for (int row = 0; row < table->rowCount(); ++row) {
        // Rows with no item in the first column are left out, so the list can be shorter than
        // rowCount().
        if (table->item(row, 0) != nullptr) names << table->item(row, 0)->text();
    }
    return names;
}

// What the compiled-in networks make of the person the stand-in camera shows, judged on frames of
// that person: eyes found by the eye detector, cropped as the image thread does, and accepted by
// the engine above the registration's quality floor (a registration needs two templates of one
// eye).
const NetworkFacts& AppWindowTest::Networks() {
    // Computed once per process and shared by all tests; it initialises the engines itself, so it
    // does not depend on SetUp having run.
    static const NetworkFacts facts = [] {
        IrisRecInit();
        EyeDetectInit();
        NetworkFacts f;
        std::vector<uint8_t> eye0(640 * 480), eye1(640 * 480);
        std::vector<uint8_t> feature(FEATURE_SLOT_SIZE);
        int accepted[2] = {0, 0};
        // Four frames are rendered with seeds 1 to 4, and the counts below are taken over all of
        // them.
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            tolvane::synth::FrameSample frame =
                tolvane::synth::RenderFrame(seed, 1, tolvane::synth::FrameParams(), false);
            T_KvEyeOutput eyes{};
            EyeDetect(frame.image.cols, frame.image.rows, reinterpret_cast<char*>(frame.image.data),
                      &eyes);
            // One frame with two eyes is enough to set two_eyes.
            if (eyes.eye_num == 2) f.two_eyes = true;
            uint8_t valid[2] = {0, 0};
            CropEyeFromYuv(frame.image.cols, frame.image.rows, &eyes, frame.image.data, eye0.data(),
                           eye1.data(), &valid[0], &valid[1]);
            for (int eye = 0; eye < 2; ++eye) {
                if (!valid[eye]) continue;
                int quality = 0;
                if (IrisRecGetFeature(eye == 0 ? eye0.data() : eye1.data(), feature.data(),
                                      &quality) == 0 &&
                    quality > 11) {
                    ++accepted[eye];
                }
            }
        }
        // Both templates must come from one eye: 1 left and 1 right gives false, while 2 left and
        // 0 right gives true.
        f.templates = accepted[0] >= 2 || accepted[1] >= 2;
        printf(
            "networks on 4 synthetic frames: two eyes found %s; templates above 11: %d left, "
            "%d right\n",
            f.two_eyes ? "yes" : "no", accepted[0], accepted[1]);
        return f;
    }();
    return facts;
}
