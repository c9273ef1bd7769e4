// Fixed places of the user store, with the redirection that tests use.
#include "user_store.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iris_db_interface.h"

namespace {

struct Redirect {
    std::string shm_key, db_dir, db_path, login_name;
    bool has_login = false;
};

// The worker threads never end, so one may still read the store's places while a test points
// them elsewhere: a redirection is published whole and never changed or freed afterwards, so
// that the places a reader got stay valid to the end of the process.
std::atomic<const Redirect*> store_redirect{nullptr};
std::mutex redirects_lock;

const Redirect* Current() { return store_redirect.load(std::memory_order_acquire); }

}  // namespace

const char* UserStoreDbDir() {
    const Redirect* r = Current();
    return r != nullptr ? r->db_dir.c_str() : IRIS_DB_DIR;
}

const char* UserStoreDbPath() {
    const Redirect* r = Current();
    return r != nullptr ? r->db_path.c_str() : IRIS_DB_PATH;
}

QString UserStoreShmKey() {
    const Redirect* r = Current();
    return QString::fromUtf8(r != nullptr ? r->shm_key.c_str() : USER_DB_KEY);
}

int UserStoreLoginName(char* name) {
    if (name == nullptr) return -1;
    name[0] = '\0';
    if (const Redirect* r = Current()) {
        if (!r->has_login || r->login_name.size() >= USER_NAME_SIZE) return -1;
        memcpy(name, r->login_name.c_str(), r->login_name.size() + 1);
        return 0;
    }
    if (getlogin_r(name, USER_NAME_SIZE) != 0) {
        name[0] = '\0';
        return -1;
    }
    return name[0] != '\0' ? 0 : -1;
}

void UserStoreRedirectForTesting(const T_UserStoreTestSetup* setup) {
    if (setup == nullptr) {
        store_redirect.store(nullptr, std::memory_order_release);
        return;
    }
    auto redirect = std::make_unique<Redirect>();
    redirect->shm_key = setup->shm_key ? setup->shm_key : "";
    redirect->db_dir = setup->db_dir ? setup->db_dir : "";
    redirect->db_path = setup->db_path ? setup->db_path : "";
    redirect->has_login = setup->login_name != nullptr;
    if (redirect->has_login) redirect->login_name = setup->login_name;
    std::lock_guard<std::mutex> lock(redirects_lock);
    // Kept reachable on purpose (a few per test run): never destroyed, not even at exit.
    static auto* made = new std::vector<std::unique_ptr<Redirect>>;
    made->push_back(std::move(redirect));
    store_redirect.store(made->back().get(), std::memory_order_release);
}
