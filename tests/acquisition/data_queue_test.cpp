// The frame queues: drop-oldest producers, the single wait without re-test, the wait deadline.
#include "data_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

T_StdListNode* ProduceRaw(uint32_t seq) {
    T_StdListNode* node = GetRawDataVacancyNode();
    if (node != nullptr) {
        RawDataOf(node)->sequence = seq;
        PutRawDataOccupyNode(node);
    }
    return node;
}

std::vector<uint32_t> DrainRaw() {
    std::vector<uint32_t> seqs;
    // Only called with frames queued, so the take never waits.
    for (int i = 0; i < RAW_DATA_NODE_NUM; ++i) {
        T_StdListNode* node = GetRawDataOccupyNode();
        seqs.push_back(RawDataOf(node)->sequence);
        PutRawDataVacancyNode(node);
    }
    return seqs;
}

TEST(RawQueue, FourthFrameReplacesTheFirst) {
    ASSERT_EQ(InitRawDataList(), 0);
    for (uint32_t seq = 1; seq <= 4; ++seq) ASSERT_NE(ProduceRaw(seq), nullptr);
    EXPECT_EQ(DrainRaw(), (std::vector<uint32_t>{2, 3, 4}));
}

TEST(RawQueue, NewFrameTakesTheOlderQueuedNodeWhileOneIsHeld) {
    ASSERT_EQ(InitRawDataList(), 0);
    ProduceRaw(1);
    T_StdListNode* held = GetRawDataOccupyNode();  // the image thread's node
    ProduceRaw(2);
    ProduceRaw(3);
    T_StdListNode* stolen = GetRawDataVacancyNode();
    ASSERT_NE(stolen, nullptr);
    EXPECT_EQ(RawDataOf(stolen)->sequence, 2u);
    EXPECT_NE(stolen, held);
    RawDataOf(stolen)->sequence = 4;
    PutRawDataOccupyNode(stolen);
    EXPECT_EQ(RawDataOf(GetRawDataOccupyNode())->sequence, 3u);
    EXPECT_EQ(RawDataOf(GetRawDataOccupyNode())->sequence, 4u);
    // All three nodes are now held by the caller: the producer finds nothing.
    EXPECT_EQ(GetRawDataVacancyNode(), nullptr);
}

TEST(RawQueue, ConsumerBlocksUntilTheNextPut) {
    ASSERT_EQ(InitRawDataList(), 0);
    auto consumer = std::async(std::launch::async, [] { return GetRawDataOccupyNode(); });
    EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
    T_StdListNode* node = ProduceRaw(7);
    ASSERT_EQ(consumer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), node);
}

// A wake-up whose node was taken by someone else returns null instead of waiting again. Whether
// the consumer was already waiting cannot be seen from outside, so an attempt where it was not (it
// then waits on, and is released with a second frame) or where it won the node is repeated.
TEST(RawQueue, WakeUpWithoutANodeReturnsNull) {
    ASSERT_EQ(InitRawDataList(), 0);
    std::vector<T_StdListNode*> held;
    for (int i = 0; i < RAW_DATA_NODE_NUM; ++i) held.push_back(GetRawDataVacancyNode());
    bool seen_null = false;
    for (int attempt = 0; attempt < 100 && !seen_null; ++attempt) {
        auto consumer = std::async(std::launch::async, [] { return GetRawDataOccupyNode(); });
        std::this_thread::sleep_for(5ms);  // let it reach its wait
        PutRawDataOccupyNode(held[0]);
        // With no free node the producer steals the queued one, unless the consumer was faster.
        T_StdListNode* stolen = GetRawDataVacancyNode();
        if (stolen != nullptr) {
            held[0] = stolen;
            if (consumer.wait_for(200ms) != std::future_status::ready) {
                PutRawDataOccupyNode(held[1]);  // it was not waiting yet: release it
                held[1] = consumer.get();
                continue;
            }
            seen_null = consumer.get() == nullptr;
            EXPECT_TRUE(seen_null);
        } else {
            held[0] = consumer.get();  // the consumer won the node: try again
        }
    }
    EXPECT_TRUE(seen_null);
}

TEST(IrisQueue, TimedTakeReturnsNullOnEmptyAndAtOnceWithANode) {
    EXPECT_EQ(GetIrisDataOccupyNodeTimeout(0, 1), nullptr);  // before initialisation
    EXPECT_EQ(ResetIrisDataList(), 0);
    ASSERT_EQ(InitIrisDataList(), 0);
    EXPECT_EQ(GetIrisDataOccupyNodeTimeout(0, IRIS_WAIT_MS), nullptr);
    T_StdListNode* node = GetIrisDataVacancyNode();
    EXPECT_EQ(PutIrisDataOccupyNode(node), 0);
    // A long limit: the call must not wait when a node is queued at entry.
    auto take = std::async(std::launch::async, [] { return GetIrisDataOccupyNodeTimeout(60, 0); });
    ASSERT_EQ(take.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(take.get(), node);
}

TEST(IrisQueue, FiveProducedLeaveTheFourNewest) {
    ASSERT_EQ(InitIrisDataList(), 0);
    for (uint8_t i = 1; i <= 5; ++i) {
        T_StdListNode* node = GetIrisDataVacancyNode();
        ASSERT_NE(node, nullptr);
        IrisDataOf(node)->left_img[0] = i;
        PutIrisDataOccupyNode(node);
    }
    for (uint8_t expected = 2; expected <= 5; ++expected) {
        T_StdListNode* node = GetIrisDataOccupyNodeTimeout(0, IRIS_WAIT_MS);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(IrisDataOf(node)->left_img[0], expected);
    }
}

TEST(IrisQueue, ResetFreesQueuedNodesButNotHeldOnes) {
    ASSERT_EQ(InitIrisDataList(), 0);
    T_StdListNode* held = GetIrisDataVacancyNode();
    for (int i = 0; i < 3; ++i) PutIrisDataOccupyNode(GetIrisDataVacancyNode());
    EXPECT_EQ(ResetIrisDataList(), 0);
    EXPECT_EQ(GetIrisDataOccupyNodeTimeout(0, 0), nullptr);
    std::vector<T_StdListNode*> free_nodes;
    while (T_StdListNode* n = GetIrisDataVacancyNode()) free_nodes.push_back(n);
    EXPECT_EQ(free_nodes.size(), 3u);
    EXPECT_EQ(PutIrisDataVacancyNode(held), 0);
    EXPECT_EQ(GetIrisDataVacancyNode(), held);
}

TEST(IrisQueue, DeadlineArithmetic) {
    struct Row {
        long sec, usec;
        int seconds, ms;
        long want_sec, want_nsec;
    } rows[] = {
        {100, 999999, 0, 30, 101, 29999000},
        {100, 0, 0, 30, 100, 30000000},
        {100, 500000, 2, 1500, 104, 0},
        {5, 1, 1, 999, 6, 999001000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.sec << "s " << r.usec << "us +" << r.seconds << "s " << r.ms << "ms");
        timeval now{r.sec, r.usec};
        const timespec d = IrisDataWaitDeadline(now, r.seconds, r.ms);
        EXPECT_EQ(d.tv_sec, r.want_sec);
        EXPECT_EQ(d.tv_nsec, r.want_nsec);
    }
}

}  // namespace
