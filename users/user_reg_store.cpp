// Directory preparation and the two-place save of a registration.
#include "user_reg_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstring>

#include "reg_data_sm.h"
#include "user_store.h"

void UserRegPrepareStore() {
    const char* dir = UserStoreDbDir();
    // An existing directory is left as it is, including its database file and modes.
    if (DIR* d = opendir(dir)) {
        closedir(d);
        return;
    }
    mkdir(dir, 01777);
    // mkdir's mode is reduced by the file-creation mask, so chmod sets 01777 exactly; the same
    // holds for the file's 0666 below.
    chmod(dir, 01777);
    int fd = open(UserStoreDbPath(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
    chmod(UserStoreDbPath(), 0666);
}

bool UserRegNameIsBlank(const char* name) {
    if (name == nullptr) return true;
    // strnlen caps the read, so a name without a terminator within USER_NAME_SIZE - 1 bytes is cut
    // there rather than overrun.
    const int len = static_cast<int>(strnlen(name, USER_NAME_SIZE - 1));
    return QString::fromUtf8(name, len).trimmed().isEmpty();
}

bool UserRegSaveRecord(T_UsrRecord* record, const char* name) {
    if (record == nullptr || UserRegNameIsBlank(name)) return false;
    char login[USER_NAME_SIZE];
    if (UserStoreLoginName(login) != 0) {
        printf("%s - no login name: getlogin gives none and user %u has no account name\r\n",
               __func__, static_cast<unsigned>(geteuid()));
        return false;
    }
    // Only this thread adds users, so the room found here is still there after the insert.
    int count = RUGetUsrCount();
    // A negative count means the registry could not be read.
    if (count < 0 || count >= USER_MAX_NUM) return false;

    size_t len = strnlen(name, USER_NAME_SIZE - 1);
    memcpy(record->user_name, name, len);
    // The copy may be truncated, so the terminator is written explicitly.
    record->user_name[len] = '\0';
    memcpy(record->login_name, login, strlen(login) + 1);
    if (IrisDBAdd(UserStoreDbPath(), record) != 0) return false;
    if (RUAddUsr(record) != 0) {
        // Removing the database row again keeps the database and registry in step when the
        // registry refuses the user.
        IrisDBDel(UserStoreDbPath(), record->user_name, record->login_name);
        return false;
    }
    return true;
}
