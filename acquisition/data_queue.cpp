// The raw-frame and eye-image queues: file-static pools, each with one mutex and one condition.
#include "data_queue.h"

#include <pthread.h>

#include "posix_lock.h"

namespace {

// One pool per queue. Every pool call is made while holding m_lock, and m_ready is signalled when
// a filled node is queued.
struct Queue {
    T_DataDList m_data_list;
    pthread_mutex_t m_lock;
    pthread_cond_t m_ready;
};

// The zero pool header has node_num 0, so every take returns null until Init has run.
Queue m_raw_queue = {T_DataDList{}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};
Queue m_iris_queue = {T_DataDList{}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};

int Init(Queue& q, int node_num, int node_size) {
    PosixLock lock(&q.m_lock);
    return DataDListInit(&q.m_data_list, node_num, node_size);
}

T_StdListNode* TakeVacantAnyway(Queue& q) {
    PosixLock lock(&q.m_lock);
    return DataDListGetVacancyNodeAnyway(&q.m_data_list);
}

void PutOccupied(Queue& q, T_StdListNode* node) {
    PosixLock lock(&q.m_lock);
    // A signal goes out only when the node was actually queued, and it wakes at most one waiting
    // consumer.
    if (DataDListPutOccupyNode(&q.m_data_list, node) == 0) {
        pthread_cond_signal(&q.m_ready);
    }
}

int PutVacant(Queue& q, T_StdListNode* node) {
    PosixLock lock(&q.m_lock);
    // The pool's -1 for a null node is dropped, so the result is always 0.
    DataDListPutVacancyNode(&q.m_data_list, node);
    return 0;
}

// One wait at most (until the deadline, or for ever when deadline is null), no re-test.
T_StdListNode* TakeOccupied(Queue& q, const struct timespec* deadline) {
    PosixLock lock(&q.m_lock);
    // The wait happens only when the queue is empty, and it happens once. A timeout, a spurious
    // wakeup, or a node taken by another consumer first all fall through to
    // DataDListGetOccupyNode, which then returns null.
    if (q.m_data_list.occupy_num == 0) {
        if (deadline != nullptr) {
            pthread_cond_timedwait(&q.m_ready, &q.m_lock, deadline);
        } else {
            pthread_cond_wait(&q.m_ready, &q.m_lock);
        }
    }
    return DataDListGetOccupyNode(&q.m_data_list);
}

}  // namespace

int InitRawDataList() { return Init(m_raw_queue, RAW_DATA_NODE_NUM, RAW_DATA_NODE_SIZE); }

T_StdListNode* GetRawDataVacancyNode() { return TakeVacantAnyway(m_raw_queue); }

void PutRawDataOccupyNode(T_StdListNode* node) { PutOccupied(m_raw_queue, node); }

T_StdListNode* GetRawDataOccupyNode() { return TakeOccupied(m_raw_queue, nullptr); }

int PutRawDataVacancyNode(T_StdListNode* node) { return PutVacant(m_raw_queue, node); }

// The pool lays its nodes one payload plus two links apart; rounding the 614402-byte payload up to
// a multiple of 8 keeps every node's links aligned.
constexpr int kIrisPoolPayload = (IRIS_DATA_NODE_SIZE + 7) / 8 * 8;

// The pool is built with the rounded payload: 614402 becomes 614408.
int InitIrisDataList() { return Init(m_iris_queue, IRIS_DATA_NODE_NUM, kIrisPoolPayload); }

T_StdListNode* GetIrisDataVacancyNode() { return TakeVacantAnyway(m_iris_queue); }

int PutIrisDataOccupyNode(T_StdListNode* node) {
    PutOccupied(m_iris_queue, node);
    return 0;
}

struct timespec IrisDataWaitDeadline(struct timeval now, int seconds, int milliseconds) {
    // Worked example: tv_usec 990000 with 0 s and 30 ms gives nsec = 1020000000. That yields
    // tv_sec + 1 and tv_nsec 20000000, so the nanosecond field stays below one second.
    const uint64_t nsec = static_cast<uint64_t>(milliseconds) * 1000000ULL +
                          static_cast<uint64_t>(now.tv_usec) * 1000ULL;
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec + seconds + static_cast<time_t>(nsec / 1000000000ULL);
    deadline.tv_nsec = static_cast<long>(nsec % 1000000000ULL);
    return deadline;
}

T_StdListNode* GetIrisDataOccupyNodeTimeout(int seconds, int milliseconds) {
    struct timeval now;
    // The deadline is taken from the wall clock because pthread_cond_timedwait, on a default
    // condition variable, measures against CLOCK_REALTIME.
    gettimeofday(&now, nullptr);
    const struct timespec deadline = IrisDataWaitDeadline(now, seconds, milliseconds);
    return TakeOccupied(m_iris_queue, &deadline);
}

int PutIrisDataVacancyNode(T_StdListNode* node) { return PutVacant(m_iris_queue, node); }

int ResetIrisDataList() {
    PosixLock lock(&m_iris_queue.m_lock);
    DataDListReset(&m_iris_queue.m_data_list);
    return 0;
}
