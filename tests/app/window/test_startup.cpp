// The program's start-up and end, in processes of its own on a registry key of this test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "reg_data_sm.h"
#include "store_faults.h"
#include "store_seam.h"
#include "user_store.h"
#include "window_fixture.h"

namespace {

struct StartResult {
    int code = -1;
    std::string out;
};

class StartupTest : public testing::Test {
  protected:
    void SetUp() override {
        ReclaimAbandonedRegistries();
        char pattern[] = "/tmp/tolvane-start-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        key_ = "tolvane-app-start-" + std::to_string(getpid());
    }
    void TearDown() override {
        // A program that ended leaves its segment to the next start: take it away.
        Hold();
        RUReleaseForTesting();
        UnredirectStore();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Opens the registry on the test's key in this process, as a running program does.
    int Hold() {
        const std::string db_dir = dir_ + "/db", db_path = db_dir + "/user_info.db";
        RedirectStore(key_.c_str(), db_dir.c_str(), db_path.c_str(), "tester");
        return RUCreateMem();
    }
    StartResult Start() {
        const std::string cmd = std::string(APP_START_PROBE) + " '" + key_ + "' '" + dir_ +
                                "/db' '" + dir_ + "/db/user_info.db' 2>'" + dir_ + "/probe.err'";
        StartResult run;
        FILE* pipe = popen(cmd.c_str(), "r");
        if (pipe == nullptr) return run;
        char line[512];
        while (fgets(line, sizeof line, pipe) != nullptr) {
            const std::string text = line;
            if (text.rfind("box ", 0) == 0 || text.rfind("window ", 0) == 0) run.out += text;
        }
        const int status = pclose(pipe);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (run.code != 0) {
            std::ifstream err(dir_ + "/probe.err");
            std::cout << "the start's standard error:\n" << err.rdbuf() << "\n";
        }
        return run;
    }

    std::string dir_, key_;
};

}  // namespace

// The window opens with its font; closing it ends the process with the loop's result, 0. A
// second start after it works: the ended program's segment is taken over.
TEST_F(StartupTest, StartShowsTheWindowAndClosingEndsWithZero) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const StartResult run = Start();
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, "window SimSun 15\n");
    }
}

// A database that another program keeps locked past the start's wait: the window opens with a
// box saying that the users could not be loaded, rather than with a list that looks empty.
TEST_F(StartupTest, UsersThatCannotBeLoadedAreReportedAtStart) {
    const std::string db_path = dir_ + "/db/user_info.db";
    std::filesystem::create_directory(dir_ + "/db");
    auto record = std::make_unique<T_UsrRecord>();
    *record = T_UsrRecord{};
    strcpy(record->user_name, "anna");
    strcpy(record->login_name, "tester");
    ASSERT_EQ(IrisDBAdd(db_path.c_str(), record.get()), 0);
    HeldTransaction other(db_path, "exclusive");
    ASSERT_TRUE(other.held());
    const StartResult run = Start();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "box 提示|用户加载失败，请稍后重新启动\nwindow SimSun 15\n");
}

// While an instance holds the registry, another start is refused with a box and the code 0;
// the running instance keeps its registry.
TEST_F(StartupTest, SecondInstanceIsRefused) {
    ASSERT_EQ(Hold(), 0);
    const StartResult run = Start();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "box Open ERR|Another APP is running.\n");
    EXPECT_EQ(RUGetUsrCount(), 0);
}
