// The registry's hot paths with 1000 users: one search pass through the engine's matcher
// (2000 template comparisons) and the load at start.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "iris_db_interface.h"
#include "iris_recognition_wrap.h"
#include "reg_data_sm.h"
#include "store_seam.h"
#include "user_store.h"

namespace {

// The one login under which every user is stored and searched.
const char kLogin[] = "bench";

// A valid-looking template with a random payload, so that every comparison does its full work.
void RandomSlot(uint8_t* slot, std::mt19937* rng) {
    // The slot is zeroed first, so bytes outside those written below stay 0.
    memset(slot, 0, FEATURE_SLOT_SIZE);
    // Fills 3624 random bytes at offsets 16 to 3639.
    for (int i = 16; i < 3640; ++i) slot[i] = static_cast<uint8_t>((*rng)());
    // Overwrites the first 384 random bytes with 0xFF.
    memset(slot + 16, 0xFF, 384);  // every mask bit set
    slot[0] = 'C';
    slot[4] = 'A';
    slot[14] = 0x0E;
    slot[15] = 0x5A;
    // Copies bytes 16..65 to 3640..3689. All of them are 0xFF, so the tail is 50 bytes of 0xFF.
    memcpy(slot + 3640, slot + 16, 50);
}

// A database of 1000 users of the bench login in a temporary directory, and the store pointed
// at it on a key of this process.
class Store {
  public:
    Store() {
        std::string pattern = std::filesystem::temp_directory_path() / "tolvane-bench-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
        dir_ = mkdtemp(pattern.data());
        db_ = dir_ + "/user_info.db";
        // The key includes the process id, so concurrent runs get separate keys.
        key_ = "tolvane-bench-" + std::to_string(getpid());
        // The store is given the same database path that Fill writes to.
        RedirectStore(key_.c_str(), dir_.c_str(), db_.c_str(), kLogin);
        Fill();
    }
    // The registry is released before the redirection is undone. The directory is removed last;
    // the error_code overload keeps a failed removal from throwing.
    ~Store() {
        RUReleaseForTesting();
        UnredirectStore();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    void Fill() {
        auto rec = std::make_unique<T_UsrRecord>();
        memset(rec.get(), 0, sizeof(T_UsrRecord));
        strcpy(rec->login_name, kLogin);
        rec->user_name[0] = 'x';
        // IrisDBAdd and IrisDBClean run first, both with the bench login, before the bulk insert.
        IrisDBAdd(db_.c_str(), rec.get());  // creates the table
        IrisDBClean(db_.c_str(), kLogin);
        sqlite3* db = nullptr;
        sqlite3_open(db_.c_str(), &db);
        // A single transaction wraps all the inserts, so they are committed together.
        sqlite3_exec(db, "begin;", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "insert into iris_feature_table values (?1, ?2, ?3, ?4);", -1, &stmt,
                           nullptr);
        std::mt19937 rng(7);
        // USER_MAX_NUM users; the search benchmark checks that the registry loads exactly this
        // many.
        for (int i = 0; i < USER_MAX_NUM; ++i) {
            // Names run user0000, user0001 and so on.
            snprintf(rec->user_name, USER_NAME_SIZE, "user%04d", i);
            RandomSlot(rec->feature_left, &rng);
            RandomSlot(rec->feature_right, &rng);
            // SQLITE_STATIC requires the bound buffers to stay unchanged until the step. rec is
            // only rewritten in the next iteration, after the step and reset.
            sqlite3_bind_text(stmt, 1, rec->user_name, -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, kLogin, -1, SQLITE_STATIC);
            sqlite3_bind_blob(stmt, 3, rec->feature_left, FEATURE_SLOT_SIZE, SQLITE_STATIC);
            sqlite3_bind_blob(stmt, 4, rec->feature_right, FEATURE_SLOT_SIZE, SQLITE_STATIC);
            sqlite3_step(stmt);
            // The reset lets the statement run again; each iteration binds new values.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    std::string dir_, db_, key_;
};

// Keeps the database's diagnostic lines out of the figures' output.
class QuietStdout {
  public:
    QuietStdout() {
        // Flushing first sends pending output to the real stdout before it is redirected.
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        FILE* null = fopen("/dev/null", "w");
        // dup2 points descriptor 1 at /dev/null. fclose then closes only the extra stream, so
        // descriptor 1 stays on /dev/null until the destructor.
        dup2(fileno(null), STDOUT_FILENO);
        fclose(null);
    }
    ~QuietStdout() {
        // Flushing before the restore sends output written while quiet to /dev/null.
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

void BM_SearchPass1000Users(benchmark::State& state) {
    // The store lives for the whole benchmark, including its setup.
    Store store;
    {
        // Output is silenced only during initialisation and the load, not during the timed loop.
        QuietStdout quiet;
        IrisRecInit();
        // The search is timed only when every user was loaded.
        if (RUCreateMem() != 0 || RUGetUsrCount() != USER_MAX_NUM) {
            state.SkipWithError("registry not loaded");
            return;
        }
    }
    auto probe = std::make_unique<T_UsrRecord>();
    memset(probe.get(), 0, sizeof(T_UsrRecord));
    std::mt19937 rng(99);
    // The probe has both eyes filled from a separate seed, 99.
    RandomSlot(probe->feature_left, &rng);  // both eyes present, matching nobody
    RandomSlot(probe->feature_right, &rng);
    char name[USER_NAME_SIZE];
    for (auto _ : state) benchmark::DoNotOptimize(RUVerifyIris(probe.get(), name));
    state.counters["users"] = USER_MAX_NUM;
}
BENCHMARK(BM_SearchPass1000Users)->Unit(benchmark::kMillisecond);

void BM_StartupLoad1000Users(benchmark::State& state) {
    Store store;
    QuietStdout quiet;
    // Each iteration releases the registry and then loads it again from the database, so each
    // iteration times a full load.
    for (auto _ : state) {
        RUReleaseForTesting();
        if (RUCreateMem() != 0) {
            state.SkipWithError("registry not created");
            return;
        }
    }
    // Checks the user count from the last load, after the loop.
    if (RUGetUsrCount() != USER_MAX_NUM) state.SkipWithError("not every user was loaded");
}
BENCHMARK(BM_StartupLoad1000Users)->Unit(benchmark::kMillisecond);

}  // namespace
