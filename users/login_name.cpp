// The login name of the running program, with the effective user's account as the fallback.
#include "login_name.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "iris_db_interface.h"  // USER_NAME_SIZE

namespace {

bool Fits(const char* text) {
    return text != nullptr && text[0] != '\0' && strnlen(text, USER_NAME_SIZE) < USER_NAME_SIZE;
}

// The account name of the effective user into name, or false.
bool AccountName(char* name) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int rtn = 0;
    // The size hint is only a hint: entries with long fields need more room.
    while ((rtn = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rtn != 0 || found == nullptr || !Fits(entry.pw_name)) return false;
    memcpy(name, entry.pw_name, strlen(entry.pw_name) + 1);
    return true;
}

}  // namespace

int LoginNameChoose(const char* login, const char* account, char* name) {
    if (name == nullptr) return -1;
    for (const char* candidate : {login, account}) {
        if (!Fits(candidate)) continue;
        memcpy(name, candidate, strlen(candidate) + 1);
        return 0;
    }
    name[0] = '\0';
    return -1;
}

int LoginNameOfProcess(char* name) {
    if (name == nullptr) return -1;
    char login[USER_NAME_SIZE];
    const bool has_login = getlogin_r(login, sizeof(login)) == 0;
    if (LoginNameChoose(has_login ? login : nullptr, nullptr, name) == 0) return 0;
    char account[USER_NAME_SIZE];
    return LoginNameChoose(nullptr, AccountName(account) ? account : nullptr, name);
}
