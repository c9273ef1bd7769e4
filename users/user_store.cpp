// Fixed places of the user store, or the places the test seam gives.
#include "user_store.h"

#include "iris_db_interface.h"
#include "login_name.h"
#include "users_seam.h"

namespace {

// The seam when it redirects the store, else null.
const T_UsersTesting* Redirect() {
    const T_UsersTesting* s = UsersSeam();
    return s != nullptr && s->redirect ? s : nullptr;
}

const char* Place(const char* p) { return p != nullptr ? p : ""; }

}  // namespace

const char* UserStoreDbDir() {
    const T_UsersTesting* r = Redirect();
    return r != nullptr ? Place(r->db_dir) : IRIS_DB_DIR;
}

const char* UserStoreDbPath() {
    const T_UsersTesting* r = Redirect();
    return r != nullptr ? Place(r->db_path) : IRIS_DB_PATH;
}

QString UserStoreShmKey() {
    const T_UsersTesting* r = Redirect();
    return QString::fromUtf8(r != nullptr ? Place(r->shm_key) : USER_DB_KEY);
}

int UserStoreLoginName(char* name) {
    const T_UsersTesting* r = Redirect();
    if (r == nullptr) return LoginNameOfProcess(name);
    return LoginNameChoose(r->login_name, r->account_name, name);
}
