// A deliberate data race between a QThread and the thread that started it, for the thread
// sanitizer build: its report shows that the sanitizer sees the worker threads Qt starts.
//   qthread_race_probe plain|copy   (a plain write, or a memcpy, races with the other thread)
#include <QThread>
#include <cstring>

namespace {

// Touched by both threads without a lock, on purpose.
int shared_count = 0;
char shared_bytes[64];
// Read at run time, so that the copies stay calls of the C library's memcpy, which the
// sanitizer intercepts, and are not turned into plain stores.
volatile size_t copy_size = sizeof(shared_bytes);

class RacyThread : public QThread {
  public:
    explicit RacyThread(bool copy) : m_copy(copy) {}

  protected:
    void run() override {
        if (m_copy) {
            char local[sizeof(shared_bytes)] = {1};
            memcpy(shared_bytes, local, copy_size);
        } else {
            ++shared_count;
        }
    }

  private:
    bool m_copy;
};

}  // namespace

int main(int argc, char** argv) {
    const bool copy = argc > 1 && strcmp(argv[1], "copy") == 0;
    RacyThread thread(copy);
    thread.start();
    if (copy) {
        char local[sizeof(shared_bytes)];
        memcpy(local, shared_bytes, copy_size);
        shared_count = local[0];
    } else {
        ++shared_count;
    }
    thread.wait();
    return shared_count > 100 ? 1 : 0;
}
