// Fixed places of the user store, with the redirection that tests use.
#include "user_store.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "iris_db_interface.h"

namespace {

struct Redirect {
    bool active = false;
    std::string shm_key, db_dir, db_path, login_name;
    bool has_login = false;
};
Redirect m_redirect;

}  // namespace

const char* UserStoreDbDir() { return m_redirect.active ? m_redirect.db_dir.c_str() : IRIS_DB_DIR; }

const char* UserStoreDbPath() {
    return m_redirect.active ? m_redirect.db_path.c_str() : IRIS_DB_PATH;
}

QString UserStoreShmKey() {
    return QString::fromUtf8(m_redirect.active ? m_redirect.shm_key.c_str() : USER_DB_KEY);
}

int UserStoreLoginName(char* name) {
    if (name == nullptr) return -1;
    name[0] = '\0';
    if (m_redirect.active) {
        if (!m_redirect.has_login || m_redirect.login_name.size() >= USER_NAME_SIZE) return -1;
        memcpy(name, m_redirect.login_name.c_str(), m_redirect.login_name.size() + 1);
        return 0;
    }
    if (getlogin_r(name, USER_NAME_SIZE) != 0) {
        name[0] = '\0';
        return -1;
    }
    return name[0] != '\0' ? 0 : -1;
}

void UserStoreRedirectForTesting(const T_UserStoreTestSetup* setup) {
    m_redirect = Redirect{};
    if (setup == nullptr) return;
    m_redirect.active = true;
    m_redirect.shm_key = setup->shm_key ? setup->shm_key : "";
    m_redirect.db_dir = setup->db_dir ? setup->db_dir : "";
    m_redirect.db_path = setup->db_path ? setup->db_path : "";
    m_redirect.has_login = setup->login_name != nullptr;
    if (m_redirect.has_login) m_redirect.login_name = setup->login_name;
}
