// The users folder's test seam: published whole, read by the store's places and the engine calls.
#include "users_testing.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "users_seam.h"

namespace {

struct Seam {
    std::string shm_key, db_dir, db_path, login_name, account_name;
    T_UsersTesting view;  // its strings point into the members above
};

// The worker threads never end, so one may still read the seam while a test sets another: a seam
// is published whole and never changed or freed afterwards, so that what a reader got stays valid.
std::atomic<const Seam*> seam_in_force{nullptr};
std::mutex seams_lock;

const char* Keep(const char* from, std::string& into) {
    if (from == nullptr) return nullptr;
    into = from;
    return into.c_str();
}

}  // namespace

const T_UsersTesting* UsersSeam() {
    const Seam* s = seam_in_force.load(std::memory_order_acquire);
    return s != nullptr ? &s->view : nullptr;
}

void UsersSetTesting(const T_UsersTesting& seam) {
    auto made = std::make_unique<Seam>();
    made->view = seam;
    made->view.shm_key = Keep(seam.shm_key, made->shm_key);
    made->view.db_dir = Keep(seam.db_dir, made->db_dir);
    made->view.db_path = Keep(seam.db_path, made->db_path);
    made->view.login_name = Keep(seam.login_name, made->login_name);
    made->view.account_name = Keep(seam.account_name, made->account_name);
    std::lock_guard<std::mutex> lock(seams_lock);
    // Kept reachable on purpose (a few per test run): never destroyed, not even at exit.
    static auto* all = new std::vector<std::unique_ptr<Seam>>;
    all->push_back(std::move(made));
    seam_in_force.store(all->back().get(), std::memory_order_release);
}

T_UsersTesting UsersTesting() {
    const T_UsersTesting* s = UsersSeam();
    return s != nullptr ? *s : T_UsersTesting{};
}
