// Shared-memory registry: load at start, list order, look-ups, the match rule and the lock.
#include <QApplication>
#include <QHeaderView>
#include <QSharedMemory>
#include <QTableWidget>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "iris_recognition_wrap.h"
#include "registry_fixture.h"
#include "store_seam.h"

namespace {

// Three rows go to the database and two belong to the test's login. The start loads only those
// two, in the order they were written, so carl comes before anna. NameAt gives "-" at an index
// that has no record.
TEST_F(RegistryTest, StartLoadsTheCurrentLoginsRowsInDatabaseOrder) {
    AddToDatabase("carl", kLogin);
    AddToDatabase("xena", "someone-else");
    AddToDatabase("anna", kLogin);
    ASSERT_EQ(RUCreateMem(), 0);
    EXPECT_EQ(RUGetUsrCount(), 2);
    EXPECT_EQ(NameAt(0), "carl");
    EXPECT_EQ(NameAt(1), "anna");
    EXPECT_EQ(NameAt(2), "-");
    EXPECT_FALSE(RUSearchByName("xena"));

    // The registry lives in a shared-memory segment under the fixture's key, so a read-only attach
    // must succeed while the test holds it. The size check pins the segment's byte size, so any
    // change to the record layout or the capacity shows up here.
    QSharedMemory segment(QString::fromStdString(key_));
    ASSERT_TRUE(segment.attach(QSharedMemory::ReadOnly));
    EXPECT_EQ(segment.size(), 33044056);
}

TEST(UserStore, FixedPlacesOfTheProgram) {
    // Without the per-test redirection, the store reports its built-in directory, database file
    // and segment key.
    UnredirectStore();
    EXPECT_STREQ(UserStoreDbDir(), "/opt/velmora");
    EXPECT_STREQ(UserStoreDbPath(), "/opt/velmora/user_info.db");
    EXPECT_EQ(UserStoreShmKey(), "user_db");
}

TEST_F(RegistryTest, StartWithoutDatabaseOrLoginBeginsEmpty) {
    // The loop runs twice. The first pass has the login but no database file; the second has a row
    // on disk but no login. Both starts must succeed and hold zero users.
    for (const char* login : {kLogin, static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(login ? login : "no login");
        if (login == nullptr) AddToDatabase("carl", kLogin);
        Redirect(login);
        ASSERT_EQ(RUCreateMem(), 0);
        EXPECT_EQ(RUGetUsrCount(), 0);
        auto probe = MakeRecord("p", kLogin, 1, 2);
        char name[USER_NAME_SIZE] = "keep";
        // With nothing loaded, a verify finds no match, returns -1 and leaves the caller's name
        // buffer as it was.
        EXPECT_EQ(RUVerifyIris(probe.get(), name), -1);
        EXPECT_STREQ(name, "keep");
        EXPECT_EQ(NameAt(0), "-");
        // Releasing here lets the next pass's RUCreateMem build a fresh registry.
        RUReleaseForTesting();
    }
}

TEST_F(RegistryTest, AddDeleteAndCleanKeepListOrder) {
    ASSERT_EQ(RUCreateMem(), 0);
    // The duplicate "b" is accepted, so names need not be unique. Deleting "b" removes only the
    // earlier one and closes the gap: c moves to index 1, the later b to index 2, and d is
    // appended after it. Searches are case-sensitive, and a null name is refused.
    for (const char* n : {"a", "b", "c", "b"}) EXPECT_EQ(RUAddUsr(MakeRecord(n, kLogin).get()), 0);
    EXPECT_EQ(RUDelUsr("b"), 0);
    EXPECT_EQ(RUAddUsr(MakeRecord("d", kLogin).get()), 0);
    EXPECT_EQ(NameAt(0), "a");
    EXPECT_EQ(NameAt(1), "c");
    EXPECT_EQ(NameAt(2), "b") << "only the first record of a name is removed";
    EXPECT_EQ(NameAt(3), "d") << "a user added after a deletion comes last";
    EXPECT_EQ(RUDelUsr("zz"), -1);
    EXPECT_EQ(RUDelUsr(nullptr), -1);
    EXPECT_TRUE(RUSearchByName("d"));
    EXPECT_FALSE(RUSearchByName("D"));
    EXPECT_FALSE(RUSearchByName(nullptr));
    // After RUClean the count is zero and the next add takes index 0 again.
    RUClean();
    EXPECT_EQ(RUGetUsrCount(), 0);
    EXPECT_EQ(RUAddUsr(MakeRecord("e", kLogin).get()), 0);
    EXPECT_EQ(NameAt(0), "e");
}

TEST_F(RegistryTest, NameComparisonsStayInsideTheField) {
    ASSERT_EQ(RUCreateMem(), 0);
    auto rec = MakeRecord("", kLogin);
    // The field is filled without a terminator. The search must still compare within the field,
    // and the copy out is cut to 127 characters.
    memset(rec->user_name, 'q', USER_NAME_SIZE);  // a record without a NUL in its name field
    ASSERT_EQ(RUAddUsr(rec.get()), 0);
    std::string longer(300, 'q');
    EXPECT_TRUE(RUSearchByName(longer.c_str())) << "the first 128 bytes decide";
    char name[USER_NAME_SIZE];
    ASSERT_EQ(RUGetNameByIndex(0, name), 0);
    EXPECT_EQ(strlen(name), 127u) << "the copy is NUL-terminated";
}

TEST_F(RegistryTest, FullRegistryDropsTheRecord) {
    ASSERT_EQ(RUCreateMem(), 0);
    auto rec = MakeRecord("u", kLogin);
    // One record is reused with a new name on each pass, which fills every slot. The add past the
    // limit returns -1 and changes neither the count nor the last slot.
    for (int i = 0; i < USER_MAX_NUM; ++i) {
        snprintf(rec->user_name, USER_NAME_SIZE, "u%d", i);
        ASSERT_EQ(RUAddUsr(rec.get()), 0) << i;
    }
    EXPECT_EQ(RUAddUsr(MakeRecord("late", kLogin).get()), -1);
    EXPECT_EQ(RUGetUsrCount(), USER_MAX_NUM);
    EXPECT_FALSE(RUSearchByName("late"));
    EXPECT_EQ(NameAt(USER_MAX_NUM - 1), "u999");
}

TEST_F(RegistryTest, GetNameByIndexBounds) {
    ASSERT_EQ(RUCreateMem(), 0);
    // An empty registry, a negative index, an index equal to the count and a null buffer all give
    // -1. None of these refused calls writes to the buffer.
    char name[USER_NAME_SIZE] = "keep";
    EXPECT_EQ(RUGetNameByIndex(0, name), -1);
    RUAddUsr(MakeRecord("only", kLogin).get());
    EXPECT_EQ(RUGetNameByIndex(-1, name), -1);
    EXPECT_EQ(RUGetNameByIndex(1, name), -1);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(RUGetNameByIndex(0, nullptr), -1);
    EXPECT_EQ(RUGetNameByIndex(0, name), 0);
    EXPECT_STREQ(name, "only");
}

TEST_F(RegistryTest, MatchThresholdIsTakenInDouble) {
    ASSERT_EQ(RUCreateMem(), 0);
    RUAddUsr(MakeRecord("below", kLogin, 10, 11).get());
    RUAddUsr(MakeRecord("exact", kLogin, 20, 21).get());
    // "below" scores one float step under 0.6f on both eyes, while "exact" scores exactly 0.6f on
    // its left eye only. Index order is stored id, then probe id. Widened to double, 0.6f is
    // slightly above 0.6, and 0.59999996 is below it, so only "exact" matches.
    const float just_below = std::nextafter(0.6f, 0.0f);  // 0.59999996
    ScoredMatcher::pair_score[10][1] = just_below;
    ScoredMatcher::pair_score[11][2] = just_below;
    ScoredMatcher::pair_score[20][1] = 0.6f;
    auto probe = MakeRecord("", kLogin, 1, 2);
    char name[USER_NAME_SIZE] = "";
    ASSERT_EQ(RUVerifyIris(probe.get(), name), 0);
    EXPECT_STREQ(name, "exact");
    // Four calls are two records times two eyes. The right eye of "exact" is still compared after
    // its left eye passed.
    EXPECT_EQ(ScoredMatcher::calls, 4) << "both eyes are compared for every record";
    EXPECT_EQ(RUVerifyIrisByName(probe.get(), "below"), -1);
    EXPECT_EQ(RUVerifyIrisByName(probe.get(), "exact"), 0);
    EXPECT_EQ(RUVerifyIrisByName(probe.get(), "nobody"), -1);

    // Every comparison with NaN is false, so a NaN score cannot reach the threshold.
    ScoredMatcher::pair_score[20][1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(RUVerifyIrisByName(probe.get(), "exact"), -1) << "NaN never matches";
}

TEST_F(RegistryTest, SearchReportsTheEarliestMatchStoredTemplateFirst) {
    ASSERT_EQ(RUCreateMem(), 0);
    // "first" holds only a right template; "second" and "third" hold only left ones. The probe has
    // left id 1 and an all-zero right slot.
    RUAddUsr(MakeRecord("first", kLogin, 0, 30).get());
    RUAddUsr(MakeRecord("second", kLogin, 40, 0).get());
    RUAddUsr(MakeRecord("third", kLogin, 50, 0).get());
    // Only the stored-then-probe order scores; the probe's right slot is empty.
    ScoredMatcher::pair_score[1][40] = 0.9f;
    ScoredMatcher::pair_score[40][1] = 0.9f;
    ScoredMatcher::pair_score[50][1] = 0.9f;
    auto probe = MakeRecord("", kLogin, 1, 0);
    char name[USER_NAME_SIZE] = "";
    // Both "second" and "third" score 0.9, and the earlier record wins.
    ASSERT_EQ(RUVerifyIris(probe.get(), name), 0);
    EXPECT_STREQ(name, "second");

    // With [40][1] zeroed, "third" is found even though [1][40] is still 0.9. This shows the
    // probe-first entry is never read.
    ScoredMatcher::pair_score[40][1] = 0.0f;
    ASSERT_EQ(RUVerifyIris(probe.get(), name), 0);
    EXPECT_STREQ(name, "third");

    // An all-zero probe slot never matches, whatever the record holds.
    ScoredMatcher::pair_score[30][0] = 1.0f;
    // With both entries at 1.0, only the refusal of an empty probe slot keeps the result at -1.
    ScoredMatcher::pair_score[0][0] = 1.0f;
    auto empty = MakeRecord("", kLogin, 0, 0);
    strcpy(name, "keep");
    EXPECT_EQ(RUVerifyIris(empty.get(), name), -1);
    EXPECT_STREQ(name, "keep");
    // A null probe or a null name buffer gives -1.
    EXPECT_EQ(RUVerifyIris(nullptr, name), -1);
    EXPECT_EQ(RUVerifyIris(probe.get(), nullptr), -1);
}

// Blocks inside the first comparison until another thread's look-up has had time to pass the lock.
std::atomic<bool> g_in_match{false};
// Set by the main thread once its search has returned.
std::atomic<bool> g_lookup_done{false};
// Records whether that search had already returned while the first comparison was still sleeping.
std::atomic<bool> g_lookup_done_during_match{false};
int SlowMatch(const unsigned char* a, const unsigned char* b, float* score) {
    // exchange lets only the first comparison sleep; later calls go straight to the scored double.
    if (!g_in_match.exchange(true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_lookup_done_during_match = g_lookup_done.load();
    }
    return ScoredMatcher::Match(a, b, score);
}

// Verify runs on its own thread, and the main thread searches only once the first comparison has
// started. If the registry lock is held across all comparisons, the search blocks until verify
// ends. In that case g_lookup_done is still false when the sleeping comparison reads it. The 100
// ms sleep gives an unblocked search time to finish first.
TEST_F(RegistryTest, VerifyHoldsTheLockAcrossItsComparisons) {
    ASSERT_EQ(RUCreateMem(), 0);
    RUAddUsr(MakeRecord("a", kLogin, 1, 0).get());
    SetMatchDouble(&SlowMatch);
    auto probe = MakeRecord("", kLogin, 2, 0);
    std::thread verify([&] {
        char name[USER_NAME_SIZE];
        RUVerifyIris(probe.get(), name);
    });
    while (!g_in_match) std::this_thread::yield();
    EXPECT_TRUE(RUSearchByName("a"));
    g_lookup_done = true;
    verify.join();
    EXPECT_FALSE(g_lookup_done_during_match) << "a look-up passed the lock during a verify pass";
}

TEST_F(RegistryTest, UnattachableSegmentGivesFailureResults) {
    // No RUCreateMem: there is no segment with this key.
    static QString messages;
    // The handler must be a captureless lambda to convert to QtMessageHandler, so it writes to a
    // static string. That string outlives the test and is cleared first.
    messages.clear();
    QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& msg) { messages += msg + "\n"; });
    auto rec = MakeRecord("a", kLogin, 1, 1);
    char name[USER_NAME_SIZE] = "keep";
    EXPECT_EQ(RUAddUsr(rec.get()), -1);
    EXPECT_EQ(RUGetUsrCount(), -1);
    EXPECT_EQ(RUDelUsr("a"), -1);
    EXPECT_FALSE(RUSearchByName("a"));
    // Every call returns its failure value, and none writes the name buffer.
    EXPECT_EQ(RUVerifyIris(rec.get(), name), -1);
    EXPECT_EQ(RUVerifyIrisByName(rec.get(), "a"), -1);
    EXPECT_EQ(RUGetNameByIndex(0, name), -1);
    RUClean();
    EXPECT_STREQ(name, "keep");
    // The old handler is restored before the check so that later output goes back to it.
    qInstallMessageHandler(old);
    EXPECT_EQ(messages, "RUAddUsr 1\n");
}

// A Qt application on the minimal platform, for the table tests.
struct TableApp {
    TableApp() {
        // The platform variable must be set before QApplication is built. The minimal platform
        // needs no display.
        qputenv("QT_QPA_PLATFORM", "minimal");
        app = std::make_unique<QApplication>(argc, argv);
    }
    // argc, arg0 and argv are declared before app, so they are initialised before the constructor
    // body runs. As members, they stay valid for as long as the application does.
    int argc = 1;
    char arg0[16] = "test_users";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
};

TEST_F(RegistryTest, TableRowsAndTheRowLookUpSkipEmptyNames) {
    TableApp app;

    ASSERT_EQ(RUCreateMem(), 0);
    // Records with an empty name (rows another program wrote) first, between and last.
    for (const char* n : {"", "甲", "", "", "b", ""}) RUAddUsr(MakeRecord(n, kLogin).get());
    QTableWidget table(1000, 3);
    // The stale item in column 2 must not survive. The table is cut to one column, while its 1000
    // rows are kept.
    table.setItem(5, 2, new QTableWidgetItem("old"));
    RuShowInTable(&table);
    EXPECT_EQ(table.columnCount(), 1);
    EXPECT_EQ(table.rowCount(), 1000);
    ASSERT_NE(table.horizontalHeaderItem(0), nullptr);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString::fromUtf8("用户名"));
    ASSERT_NE(table.item(0, 0), nullptr);
    EXPECT_EQ(table.item(0, 0)->text(), QString::fromUtf8("甲"));
    ASSERT_NE(table.item(1, 0), nullptr);
    EXPECT_EQ(table.item(1, 0)->text(), "b");
    // Only the two named records fill rows, starting at row 0, so row 2 stays empty.
    EXPECT_EQ(table.item(2, 0), nullptr);
    // The window selects by row: each row's index names the record that the row shows.
    EXPECT_EQ(NameAt(0), "甲");
    EXPECT_EQ(NameAt(1), "b");
    EXPECT_EQ(NameAt(2), "-");

    // A one-row table keeps its single row and shows only the first name. A null table is
    // accepted.
    QTableWidget small(1, 1);
    RuShowInTable(&small);
    EXPECT_EQ(small.item(0, 0)->text(), QString::fromUtf8("甲"));
    RuShowInTable(nullptr);
}

TEST_F(RegistryTest, ShowInTableClearsTheTableBeforeTakingTheLock) {
    TableApp app;

    ASSERT_EQ(RUCreateMem(), 0);
    RUAddUsr(MakeRecord("a", kLogin).get());
    QTableWidget table(10, 1);
    // Each signal of the clearing and of the new header starts a look-up on another thread,
    // which must get through while the signal runs.
    std::vector<std::future<int>> lookups;
    int seen = 0;
    int passed = 0;
    // Each signal starts a count on another thread and waits up to 2 s. The future goes into the
    // vector: a std::async future left unready would block in its destructor, so keeping it avoids
    // a hang inside the signal when the lock is held.
    auto lookup = [&] {
        ++seen;
        auto done = std::async(std::launch::async, [] { return RUGetUsrCount(); });
        if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) ++passed;
        lookups.push_back(std::move(done));
    };
    const auto reset = QObject::connect(table.model(), &QAbstractItemModel::modelReset, lookup);
    const auto header =
        QObject::connect(table.model(), &QAbstractItemModel::headerDataChanged, lookup);
    RuShowInTable(&table);
    QObject::disconnect(reset);
    QObject::disconnect(header);
    // Every count eventually returns 1, the single record.
    for (auto& done : lookups) EXPECT_EQ(done.get(), 1);
    EXPECT_GT(seen, 0);
    EXPECT_EQ(passed, seen) << "a look-up waited for the lock while the table was cleared";
    ASSERT_NE(table.item(0, 0), nullptr);
    EXPECT_EQ(table.item(0, 0)->text(), "a");
}

// A valid template with a random payload and a full mask, as the engine would compare it.
void RandomTemplate(uint8_t* slot, unsigned seed) {
    // The payload after the mask is seeded, so the same seed rebuilds the same bytes. That is why
    // seed 102 reproduces user2's right template exactly. The mask is set to all ones, and the
    // first FEATURE_TAIL_LEN bytes from offset 16 are copied to 3640.
    MakeSlot(slot, 0, 0);
    srand(seed);
    for (int i = 16 + FEATURE_MASK_LEN; i < 16 + FEATURE_PAYLOAD_LEN; ++i)
        slot[i] = static_cast<uint8_t>(rand());
    memset(slot + 16, 0xFF, FEATURE_MASK_LEN);
    memcpy(slot + 3640, slot + 16, FEATURE_TAIL_LEN);
}

TEST_F(RegistryTest, SearchWithTheEnginesMatcher) {
    // A null double brings back the engine's own matcher, which is initialised before the search.
    SetMatchDouble(nullptr);
    IrisRecInit();
    ASSERT_EQ(RUCreateMem(), 0);
    for (unsigned i = 1; i <= 3; ++i) {
        auto rec = MakeRecord("user" + std::to_string(i), kLogin);
        RandomTemplate(rec->feature_left, i);
        RandomTemplate(rec->feature_right, 100 + i);
        RUAddUsr(rec.get());
    }
    auto probe = MakeRecord("", kLogin);
    RandomTemplate(probe->feature_right, 102);  // user2's right eye; no left eye
    char name[USER_NAME_SIZE] = "";
    ASSERT_EQ(RUVerifyIris(probe.get(), name), 0);
    EXPECT_STREQ(name, "user2");
    EXPECT_EQ(RUVerifyIrisByName(probe.get(), "user2"), 0);
    EXPECT_EQ(RUVerifyIrisByName(probe.get(), "user1"), -1);
    // A different seed gives a payload that matches no stored template.
    RandomTemplate(probe->feature_right, 999);
    EXPECT_EQ(RUVerifyIris(probe.get(), name), -1) << "an unrelated iris";
}

}  // namespace
