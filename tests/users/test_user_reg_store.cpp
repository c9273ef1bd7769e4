// The store side of a registration: directory modes and the all-or-nothing save.
#include <sys/stat.h>

#include <filesystem>

#include "registry_fixture.h"
#include "store_seam.h"
#include "user_reg_store.h"

namespace {

class RegStore : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_EQ(RUCreateMem(), 0);
    }
    // One row more than USER_MAX_NUM fits, so any excess rows stored under the login would still
    // be counted.
    int DatabaseRows(const char* login) {
        std::vector<T_UsrRecord> out(USER_MAX_NUM + 1);
        return IrisDBReadByLoginName(db_path_.c_str(), login, USER_MAX_NUM + 1, out.data());
    }
};

TEST_F(RegStore, PrepareMakesTheDirectorySharedButNotExecutableFile) {
    std::string dir = dir_.File("velmora");
    std::string path = dir + "/user_info.db";
    RedirectStore(key_.c_str(), dir.c_str(), path.c_str(), kLogin);
    // Under umask 022, the modes 01777 and 0666 can only come from the store setting them itself.
    // The old mask is restored right after.
    mode_t old_mask = umask(022);
    UserRegPrepareStore();
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_size, 0);

    // An existing directory is left alone, even without the file.
    std::filesystem::remove(path);
    // A narrower mode and a missing file show that a second prepare neither recreates the file nor
    // resets the directory.
    chmod(dir.c_str(), 0755);
    UserRegPrepareStore();
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(RegStore, SaveStoresInTheDatabaseAndAtTheEndOfTheRegistry) {
    RUAddUsr(MakeRecord("old", kLogin).get());
    auto rec = MakeRecord("", "", 3, 4);
    // The record's empty login is filled in with kLogin, and the name goes after "old", at index
    // 1.
    ASSERT_TRUE(UserRegSaveRecord(rec.get(), "新人"));
    EXPECT_STREQ(rec->login_name, kLogin);
    EXPECT_EQ(NameAt(1), "新人");
    std::vector<T_UsrRecord> rows(2);
    ASSERT_EQ(IrisDBReadByLoginName(db_path_.c_str(), kLogin, 2, rows.data()), 1);
    // Bytewise comparison against the record as changed by the save, login included.
    EXPECT_EQ(memcmp(&rows[0], rec.get(), sizeof(T_UsrRecord)), 0);
}

TEST_F(RegStore, SaveFailsWithNothingStored) {
    AddToDatabase("taken", "another-login");
    auto rec = MakeRecord("", "", 3, 4);
    EXPECT_FALSE(UserRegSaveRecord(rec.get(), "taken")) << "the database refuses the name";
    EXPECT_FALSE(RUSearchByName("taken"));

    // With no login name the save must fail; kLogin is restored before the checks below.
    Redirect(nullptr);
    EXPECT_FALSE(UserRegSaveRecord(rec.get(), "nologin")) << "no login name";
    Redirect(kLogin);
    EXPECT_EQ(RUGetUsrCount(), 0);
    EXPECT_EQ(DatabaseRows(kLogin), 0);

    auto filler = MakeRecord("", kLogin);
    // Fills the registry to USER_MAX_NUM so the next save is refused as full.
    for (int i = 0; i < USER_MAX_NUM; ++i) {
        snprintf(filler->user_name, USER_NAME_SIZE, "u%d", i);
        ASSERT_EQ(RUAddUsr(filler.get()), 0);
    }
    EXPECT_FALSE(UserRegSaveRecord(rec.get(), "one-too-many")) << "a full registry";
    EXPECT_EQ(DatabaseRows(kLogin), 0) << "refused before anything was stored";

    // With the shared registry released, a save must fail before touching the database.
    RUReleaseForTesting();
    EXPECT_FALSE(UserRegSaveRecord(rec.get(), "nosegment"));
    EXPECT_EQ(DatabaseRows(kLogin), 0);
}

}  // namespace
