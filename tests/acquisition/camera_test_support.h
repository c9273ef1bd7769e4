// Helpers of the acquisition tests: waiting for a condition and recording worker signals.
#pragma once

#include <QThread>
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

// Waits for a worker thread to end. The thread sanitizer cannot see the synchronisation inside
// QThread::wait (Qt is not instrumented), so the thread's own last signal, finished(), marks its
// end under a mutex that the waiting side takes too.
class WorkerEnd {
  public:
    explicit WorkerEnd(QThread& thread) : m_thread(thread) {
        QObject::connect(
            &thread, &QThread::finished, &thread,
            [this] {
                std::lock_guard<std::mutex> lk(m_mu);
                m_ended = true;
            },
            Qt::DirectConnection);
    }
    bool Join(int limit_ms = 20000) {
        if (!m_thread.wait(limit_ms)) return false;
        std::lock_guard<std::mutex> lk(m_mu);
        return m_ended;
    }

  private:
    QThread& m_thread;
    std::mutex m_mu;
    bool m_ended = false;
};
