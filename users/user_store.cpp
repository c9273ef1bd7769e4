// Fixed places of the user store, with the redirection that tests use.
#include "user_store.h"

#include <string>

#include "iris_db_interface.h"
#include "login_name.h"

namespace {

struct Redirect {
    bool active = false;
    std::string shm_key, db_dir, db_path, login_name, account_name;
    bool has_login = false;
    bool has_account = false;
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
    if (!m_redirect.active) return LoginNameOfProcess(name);
    return LoginNameChoose(m_redirect.has_login ? m_redirect.login_name.c_str() : nullptr,
                           m_redirect.has_account ? m_redirect.account_name.c_str() : nullptr,
                           name);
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
    m_redirect.has_account = setup->account_name != nullptr;
    if (m_redirect.has_account) m_redirect.account_name = setup->account_name;
}
