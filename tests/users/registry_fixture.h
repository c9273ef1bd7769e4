// A registry on a key of its own, over a database in a temporary directory, with a matcher double.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "reg_data_sm.h"
#include "store_seam.h"
#include "temp_dir.h"
#include "test_records.h"
#include "user_engine.h"
#include "user_store.h"

// Each test gets a shared-memory key and a database file that no other test or process uses; the
// key joins the process id with a counter in this process.
class RegistryTest : public testing::Test {
  protected:
    static constexpr const char* kLogin = "tester";

    void SetUp() override {
        static std::atomic<int> counter{0};
        key_ = "tolvane-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        db_path_ = dir_.File("user_info.db");
        Redirect(kLogin);
        ScoredMatcher::Reset();
        SetMatchDouble(&ScoredMatcher::Match);
    }
    // The registry is released while the store still points at this test's key, and only then are
    // the places and the matcher double restored.
    void TearDown() override {
        RUReleaseForTesting();
        UnredirectStore();
        SetMatchDouble(nullptr);
    }
    void Redirect(const char* login) {
        RedirectStore(key_.c_str(), dir_.path().c_str(), db_path_.c_str(), login);
    }
    void AddToDatabase(const std::string& name, const std::string& login, uint8_t left_id = 0) {
        auto rec = MakeRecord(name, login, left_id);
        ASSERT_EQ(IrisDBAdd(db_path_.c_str(), rec.get()), 0);
    }
    static std::string NameAt(int index) {
        // A failed lookup gives "-" instead of whatever the buffer holds.
        char name[USER_NAME_SIZE] = "unchanged";
        if (RUGetNameByIndex(index, name) != 0) return "-";
        return name;
    }

    TempDir dir_;
    std::string key_;
    std::string db_path_;
};
