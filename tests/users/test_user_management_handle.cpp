// The user-management worker against a fed eye-image queue and an engine double: registration,
// verification, search, unknown codes and the one-deep hand-over.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data_queue.h"
#include "feature_sort.h"
#include "pthread_fun.h"
#include "registry_fixture.h"
#include "store_seam.h"
#include "user_engine.h"
#include "user_management_handle.h"

namespace {

// Engine double: byte 0 of an eye image names the iris (0: none found), byte 1 is its quality.
int FakeFeature(const unsigned char* image, unsigned char* feature, int* quality) {
    // The feature is zeroed and the quality set to 0 before the no-iris check, so a -4 return
    // still leaves defined bytes and a quality of 0 for the caller.
    memset(feature, 0, FEATURE_LEN);
    feature[0] = 'C';
    feature[4] = 'R';
    if (quality != nullptr) *quality = 0;
    if (image[0] == 0) return -4;
    feature[4] = 'A';
    feature[14] = 0x0E;
    feature[15] = 0x5A;
    // The iris id is copied into byte 20, which the registration test reads back from the stored
    // left template. The image's byte 1 becomes the reported quality.
    feature[20] = image[0];
    if (quality != nullptr) *quality = image[1];
    return 0;
}

// Puts eye images on the queue every few milliseconds while it lives.
class Feeder {
  public:
    Feeder(uint8_t left_id, uint8_t right_id, uint8_t quality) {
        // The function-local static runs InitIrisDataList once per process, so every later Feeder
        // reuses the same list. A failed init is reported again by each Feeder.
        static const bool ready = InitIrisDataList() == 0;
        EXPECT_TRUE(ready);
        thread_ = std::thread([=] {
            // Polls stop_ every 5 ms, so the destructor waits at most about one sleep plus one
            // node hand-over.
            while (!stop_) {
                // When no vacant node is free, that round is skipped and retried after the sleep,
                // so the feeder never blocks on a slow consumer.
                if (T_StdListNode* node = GetIrisDataVacancyNode()) {
                    T_IrisDataNode* eyes = IrisDataOf(node);
                    // An id of 0 marks the side invalid and also writes 0 into byte 0, which
                    // FakeFeature treats as no iris found.
                    eyes->left_valid = left_id != 0;
                    eyes->left_img[0] = left_id;
                    eyes->left_img[1] = quality;
                    eyes->right_valid = right_id != 0;
                    eyes->right_img[0] = right_id;
                    eyes->right_img[1] = quality;
                    PutIrisDataOccupyNode(node);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Stopping and joining here means images are fed only while the Feeder is in scope, never
    // after the test that declared it.
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }

  private:
    // Atomic because the test thread writes it while the feeder thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

using Result = std::tuple<int, bool, QString>;

// Each test gets a fresh registry, the engine double and a running worker, whose results are
// collected in arrival order.
class Worker : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_EQ(RUCreateMem(), 0);
        // With ids 1 to 255 set to score 1.0 against themselves, a probe with iris id n matches a
        // stored template carrying the same id.
        for (int id = 1; id < 256; ++id) ScoredMatcher::pair_score[id][id] = 1.0f;
        SetFeatureDouble(&FakeFeature);
        worker_ = std::make_unique<CUserManagementHandle>(nullptr);
        // The lambda has no context object, so it runs on the thread that emits the signal; mutex_
        // guards results_ against the test thread reading them.
        QObject::connect(worker_.get(), &CUserManagementHandle::NotifyOpRtn,
                         [this](int op, bool ok, const QString& name) {
                             std::lock_guard<std::mutex> lock(mutex_);
                             results_.emplace_back(op, ok, name);
                             cv_.notify_all();
                         });
        // Started only after the connection exists, so no result can be emitted before the log is
        // hooked up.
        worker_->start();
    }
    void TearDown() override {
        // Tears down in reverse of SetUp: the worker goes first, while the feature double is still
        // installed, then the double, then the registry.
        worker_.reset();
        SetFeatureDouble(nullptr);
        RegistryTest::TearDown();
    }
    // Waits for the next result; op -1 when none came within the time.
    Result Next(int seconds = 12) {
        // Results are consumed in order through taken_, so each one is returned at most once and a
        // timeout leaves taken_ unchanged. Example: with 2 results logged and taken_ 1, this
        // returns results_[1] and sets taken_ to 2.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(seconds),
                          [this] { return results_.size() > taken_; }))
            return Result{-1, false, QString()};
        return results_[taken_++];
    }

    std::unique_ptr<CUserManagementHandle> worker_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // Appended by the signal lambda under mutex_; taken_ is read and advanced only by Next under
    // the same lock.
    std::vector<Result> results_;
    size_t taken_ = 0;
};

TEST_F(Worker, RegistrationWithOneEyeStoresItsCentralTemplate) {
    // Right id 0 makes the right eye invalid, so only a left template can be registered.
    Feeder feeder(7, 0, 50);
    worker_->SlotSetOpType(USER_OP_REG, QString::fromUtf8("新用户"));
    EXPECT_EQ(Next(), Result(USER_OP_REG, true, QString::fromUtf8("新用户")));
    ASSERT_TRUE(RUSearchByName("新用户"));
    std::vector<T_UsrRecord> rows(2);
    // Room for 2 rows proves exactly one row was written for the login.
    ASSERT_EQ(IrisDBReadByLoginName(db_path_.c_str(), kLogin, 2, rows.data()), 1);
    EXPECT_STREQ(rows[0].login_name, kLogin);
    EXPECT_EQ(rows[0].feature_left[20], 7);
    EXPECT_EQ(rows[0].feature_left[14], 0x0E);
    for (uint8_t b : rows[0].feature_right) ASSERT_EQ(b, 0) << "the unseen eye is all zeros";
}

TEST_F(Worker, RegistrationWithoutTemplatesAboveTheFloorFails) {
    // Quality exactly at REG_QUALITY_FLOOR is expected to fail, so templates must be strictly
    // above it; the capture test feeds floor + 1.
    Feeder feeder(7, 8, REG_QUALITY_FLOOR);
    worker_->SlotSetOpType(USER_OP_REG, "low");
    EXPECT_EQ(Next(), Result(USER_OP_REG, false, "low"));
    EXPECT_EQ(RUGetUsrCount(), 0);
    std::vector<T_UsrRecord> rows(1);
    EXPECT_EQ(IrisDBReadByLoginName(db_path_.c_str(), kLogin, 1, rows.data()), 0);
}

TEST_F(Worker, VerifyAndSearchCompareOnlyTheEyesPresent) {
    RUAddUsr(MakeRecord("anna", kLogin, 5, 0).get());
    RUAddUsr(MakeRecord("bert", kLogin, 0, 6).get());
    // cleo's left id 6 would match the probe if the absent left eye were compared; her failures
    // below show it is not.
    RUAddUsr(MakeRecord("cleo", kLogin, 6, 0).get());  // left 6: never probed on the left
    Feeder feeder(0, 6, 40);                           // right eye only
    worker_->SlotSetOpType(USER_OP_SEARCH, "ignored");
    // Search ignores the handed name and reports the matched user, bert, whose right template has
    // id 6.
    EXPECT_EQ(Next(), Result(USER_OP_SEARCH, true, "bert"));
    worker_->SlotSetOpType(USER_OP_VERIFY, "bert");
    EXPECT_EQ(Next(), Result(USER_OP_VERIFY, true, "bert"));
    worker_->SlotSetOpType(USER_OP_VERIFY, "cleo");
    // cleo fails because the probe has no left eye and her only template is on the left.
    EXPECT_EQ(Next(), Result(USER_OP_VERIFY, false, "cleo"));
}

TEST_F(Worker, SearchWithoutMatchKeepsTheHandedName) {
    RUAddUsr(MakeRecord("anna", kLogin, 5, 0).get());
    Feeder feeder(9, 0, 40);
    worker_->SlotSetOpType(USER_OP_SEARCH, "handed");
    // Without a match the reported name is the one handed in, not a user's.
    EXPECT_EQ(Next(), Result(USER_OP_SEARCH, false, "handed"));
}

TEST_F(Worker, UnknownCodesFailAndOnlyTheLastPendingHandOverRuns) {
    worker_->SlotSetOpType(9, "odd");
    // An unknown code fails at once and echoes the handed name.
    EXPECT_EQ(Next(), Result(9, false, "odd"));

    worker_->SlotSetOpType(USER_OP_VERIFY, "nobody");  // no eye image comes: runs 6 to 7 s
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // While the verify is busy, "second" replaces "first" as the single pending hand-over.
    worker_->SlotSetOpType(9, "first");
    worker_->SlotSetOpType(9, "second");
    EXPECT_EQ(Next(), Result(USER_OP_VERIFY, false, "nobody"));
    EXPECT_EQ(Next(), Result(9, false, "second"));
    // A 1-second wait that times out shows no third result follows.
    EXPECT_EQ(std::get<0>(Next(1)), -1) << "the replaced hand-over never runs";
}

// The lines of standard output or error that begin with prefix, without their line ends.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    // A final line without a newline is kept; a trailing newline adds no empty line. Example:
    // "a\nb" gives "a" and "b".
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A line shorter than the prefix compares unequal and is dropped.
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Format(const char* format, int count, int quality) {
    char line[256];
    // Lines longer than 255 bytes are cut short by snprintf.
    snprintf(line, sizeof(line), format, count, quality);
    return line;
}

// One capture thread's routine and the exact texts it prints, including its own spacing and
// punctuation.
struct CaptureThread {
    void* (*routine)(void*);
    const char* enter;
    const char* address;
    const char* end;
    const char* left;
    const char* right;
};
const CaptureThread kCaptureThreads[3] = {
    {pthread_get_qa_one, "pthread_get_qa_one enter", "one address:%p", "pthread_get_qa_one end",
     "pthread_left_count_one第%d次left_score：%d", "pthread_right_count_one第%d次right_score：%d"},
    {pthread_get_qa_two, "pthread_get_qa_two enter ", "two address:%p", "pthread_get_qa_two end",
     "pthread_left_count_two第%d次left_score :%d", "pthread_right_count_two第%d次right_score :%d"},
    {pthread_get_qa_three, "pthread_get_qa_three enter", "three address:%p",
     "pthread_get_qa_three end", "pthread_left_count_three第%d次left_score :%d",
     "pthread_right_count_three第%d次right_score :%d"},
};

// Runs the first `count` capture threads at once on a fed queue; checks their standard output
// and returns their accepted-template lines (left, right per thread) from standard error.
std::vector<std::vector<std::string>> RunCaptureThreads(int count, T_UsrRecord* records) {
    // Quality one above the floor, so every fed template is accepted and printed.
    Feeder feeder(7, 8, REG_QUALITY_FLOOR + 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    pthread_t threads[3];
    // Only threads whose create succeeded are joined; the others fail the EXPECT below.
    bool started[3] = {};
    for (int i = 0; i < count; ++i)
        started[i] =
            pthread_create(&threads[i], nullptr, kCaptureThreads[i].routine, &records[i]) == 0;
    for (int i = 0; i < count; ++i)
        if (started[i]) pthread_join(threads[i], nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    std::vector<std::vector<std::string>> accepted;
    for (int i = 0; i < count; ++i) {
        const CaptureThread& t = kCaptureThreads[i];
        SCOPED_TRACE(t.enter);
        EXPECT_TRUE(started[i]);
        char address[64];
        snprintf(address, sizeof(address), t.address, static_cast<void*>(&records[i]));
        // Appending the newline matches a whole line at its end, so the "two" entry's trailing
        // space must be present.
        const size_t enter_at = out.find(std::string(t.enter) + "\n");
        const size_t address_at = out.find(std::string(address) + "\n");
        const size_t end_at = out.find(std::string(t.end) + "\n");
        EXPECT_NE(enter_at, std::string::npos) << out;
        EXPECT_NE(end_at, std::string::npos) << out;
        // If a line is missing, npos is the largest value, so one of these comparisons fails.
        EXPECT_LT(enter_at, address_at);
        EXPECT_LT(address_at, end_at);
        for (const char* format : {t.left, t.right}) {
            // The literal text before the first conversion picks out that thread's lines; results
            // go left then right, so thread i owns entries 2i and 2i+1.
            const std::string prefix(format, strchr(format, '%') - format);
            accepted.push_back(LinesStartingWith(err, prefix));
        }
    }
    return accepted;
}

// The number in a line of `format`, or 0 when the line does not follow it.
int CountIn(const std::string& line, const char* format) {
    int count = 0, quality = 0;
    // sscanf must fill both numbers, and the line must re-format to itself, which rejects lines
    // that merely begin like the format.
    if (sscanf(line.c_str(), format, &count, &quality) != 2) return 0;
    return line == Format(format, count, quality) ? count : 0;
}

// The counts go on for the whole life of the program, so the first registration here starts
// wherever earlier ones in this process left them.
TEST(CaptureThreads, PrintTheirLinesAndKeepCountingAcrossRegistrations) {
    SetFeatureDouble(&FakeFeature);
    FeatureSortInit();
    auto records = std::make_unique<T_UsrRecord[]>(3);
    const int quality = REG_QUALITY_FLOOR + 1;

    const auto first = RunCaptureThreads(3, records.get());
    std::vector<int> next(first.size(), 0);
    for (size_t k = 0; k < first.size(); ++k) {
        const CaptureThread& t = kCaptureThreads[k / 2];
        const char* format = k % 2 == 0 ? t.left : t.right;
        SCOPED_TRACE(format);
        ASSERT_FALSE(first[k].empty()) << "every thread took eye images";
        // The numbers printed must run consecutively from start. Example: start 3 with 4 lines
        // gives 3, 4, 5, 6, and next becomes 7.
        const int start = CountIn(first[k][0], format);
        ASSERT_GE(start, 1) << first[k][0];
        for (size_t n = 0; n < first[k].size(); ++n)
            ASSERT_EQ(first[k][n], Format(format, start + static_cast<int>(n), quality));
        next[k] = start + static_cast<int>(first[k].size());
    }

    // The next registration's first thread goes on from its own counts.
    const auto second = RunCaptureThreads(1, records.get());
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_FALSE(second[k].empty());
        const char* format = k == 0 ? kCaptureThreads[0].left : kCaptureThreads[0].right;
        EXPECT_EQ(second[k][0], Format(format, next[k], quality));
    }
    // Removes the double so later tests in the process run without it.
    SetFeatureDouble(nullptr);
}

}  // namespace
