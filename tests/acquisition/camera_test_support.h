// Helpers of the acquisition tests: waiting for a condition and recording worker signals.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Polls pred until it holds or the (generous) limit passes; the limit only guards against hangs.
inline bool WaitUntil(const std::function<bool()>& pred, int limit_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Values recorded from another thread, read by the test.
template <typename T>
class Recorded {
  public:
    void Add(const T& v) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_values.push_back(v);
    }
    std::vector<T> Values() const {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_values;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_values.size();
    }
    bool Empty() const { return Count() == 0; }
    void Clear() {
        std::lock_guard<std::mutex> lk(m_mu);
        m_values.clear();
    }
    T Last() const {
        std::lock_guard<std::mutex> lk(m_mu);
        return m_values.empty() ? T() : m_values.back();
    }

  private:
    mutable std::mutex m_mu;
    std::vector<T> m_values;
};
