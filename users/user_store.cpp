// Fixed places of the user store, with the redirection that tests use.
#include "user_store.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iris_db_interface.h"
#include "login_name.h"

namespace {

struct Redirect {
    std::string shm_key, db_dir, db_path, login_name, account_name;
    bool has_login = false;
    bool has_account = false;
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
    const Redirect* r = Current();
    if (r == nullptr) return LoginNameOfProcess(name);
    return LoginNameChoose(r->has_login ? r->login_name.c_str() : nullptr,
                           r->has_account ? r->account_name.c_str() : nullptr, name);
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
    redirect->has_account = setup->account_name != nullptr;
    if (redirect->has_account) redirect->account_name = setup->account_name;
    std::lock_guard<std::mutex> lock(redirects_lock);
    // Kept reachable on purpose (a few per test run): never destroyed, not even at exit.
    static auto* made = new std::vector<std::unique_ptr<Redirect>>;
    made->push_back(std::move(redirect));
    store_redirect.store(made->back().get(), std::memory_order_release);
}
