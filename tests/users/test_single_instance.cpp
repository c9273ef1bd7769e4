// The single-instance guard: a live holder refuses a second instance, a crashed one does not.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "registry_fixture.h"
#include "store_seam.h"

namespace {

class SingleInstance : public RegistryTest {
  protected:
    // Runs the probe program on this test's key; returns its exit code.
    int SecondStart() {
        std::string cmd = std::string(USERS_INSTANCE_PROBE) + " '" + key_ + "' '" + db_path_ +
                          "' " + kLogin + " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the probe holding its registry; returns its pid and its RUCreateMem result.
    pid_t StartHolder(int* rtn) {
        int out[2];
        if (pipe(out) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(USERS_INSTANCE_PROBE, USERS_INSTANCE_PROBE, key_.c_str(), db_path_.c_str(),
                  kLogin, "hold", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        *rtn = -1;
        char line[256];
        while (f != nullptr && fgets(line, sizeof(line), f) != nullptr) {
            if (sscanf(line, "rtn %d", rtn) == 1) break;
        }
        if (f != nullptr) fclose(f);
        return pid;
    }
};

TEST_F(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns) {
    AddToDatabase("anna", kLogin);
    ASSERT_EQ(RUCreateMem(), 0);
    RUAddUsr(MakeRecord("bert", kLogin).get());
    EXPECT_EQ(SecondStart(), 1);
    EXPECT_EQ(RUGetUsrCount(), 2) << "the first instance's registry is unchanged";
    EXPECT_EQ(NameAt(1), "bert");
    EXPECT_TRUE(RUSearchByName("anna"));
}

TEST_F(SingleInstance, SegmentOfAKilledInstanceDoesNotBlockTheNextStart) {
    AddToDatabase("anna", kLogin);
    int holder_rtn = -1;
    pid_t holder = StartHolder(&holder_rtn);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(holder_rtn, 0);
    EXPECT_EQ(SecondStart(), 1) << "a live holder refuses another start";
    EXPECT_EQ(RUCreateMem(), 1);
    RUReleaseForTesting();

    kill(holder, SIGKILL);  // dies without detaching: its segment stays behind
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(RUCreateMem(), 0);
    EXPECT_EQ(RUGetUsrCount(), 1) << "a fresh registry loaded from the database";
    EXPECT_EQ(NameAt(0), "anna");
    EXPECT_EQ(SecondStart(), 1) << "the new instance now guards";
}

}  // namespace
