// The node pool: address order, stealing, reset order, pops from the middle, refused set-ups.
#include "data_dlink.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

// Each node is laid out as a 16-byte link (the size checked below) followed by the payload, so
// nodes sit kStride = 24 + 16 = 40 bytes apart in the node area.
constexpr int kPayload = 24;
constexpr ptrdiff_t kStride = kPayload + 16;

// The zero-initialised header has a null node_area, so TearDown's free is harmless for tests that
// never initialise the pool.
struct Pool : ::testing::Test {
    T_DataDList pool{};
    void TearDown() override { free(pool.node_area); }
    // Walks the occupied list from its first node along the next links, so the vector gives the
    // queue order.
    std::vector<T_StdListNode*> Occupied() {
        std::vector<T_StdListNode*> out;
        for (T_StdListNode* n = DataDListPeerOccupyFirstNode(&pool); n != nullptr;
             n = DataDListPeerNextNode(n)) {
            out.push_back(n);
        }
        return out;
    }
    T_StdListNode* Node(int i) {
        // Address of the i-th node by stride alone, e.g. Node(3) is node_area + 120, independent
        // of which list the node is on.
        return reinterpret_cast<T_StdListNode*>(static_cast<char*>(pool.node_area) + i * kStride);
    }
};

TEST(DataDListLayout, HeaderAndLinkSizes) {
    // The WithMen test below relies on this 56-byte header size when it places the node area.
    EXPECT_EQ(sizeof(T_DataDList), 56u);
    EXPECT_EQ(sizeof(T_StdListNode), 16u);
}

TEST_F(Pool, RefusedArgumentsLeaveTheHeaderAlone) {
    struct Row {
        T_DataDList* pool;
        int nodes, size;
    } rows[] = {{&pool, 0, 8}, {&pool, -1, 8}, {&pool, 3, 0}, {&pool, 3, -5}, {nullptr, 3, 8}};
    pool.node_num = 7;  // a marker that must survive
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.nodes << " x " << r.size);
        EXPECT_EQ(DataDListInit(r.pool, r.nodes, r.size), -1);
        EXPECT_EQ(DataDListInitWithMen(r.pool, r.nodes, r.size), -1);
        EXPECT_EQ(pool.node_num, 7);
        // Refused calls allocate nothing, so the node area stays null and TearDown has nothing to
        // free.
        EXPECT_EQ(pool.node_area, nullptr);
    }
}

TEST_F(Pool, TakesComeInAddressOrder) {
    ASSERT_EQ(DataDListInit(&pool, 3, kPayload), 0);
    T_StdListNode* a = DataDListGetVacancyNode(&pool);
    T_StdListNode* b = DataDListGetVacancyNode(&pool);
    T_StdListNode* c = DataDListGetVacancyNode(&pool);
    // The first take returns the start of the node area, and later takes follow in increasing
    // address order.
    EXPECT_EQ(a, pool.node_area);
    EXPECT_EQ(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(a), kStride);
    EXPECT_EQ(reinterpret_cast<char*>(c) - reinterpret_cast<char*>(b), kStride);
    // An empty vacant list gives null; the plain take never falls back to queued nodes.
    EXPECT_EQ(DataDListGetVacancyNode(&pool), nullptr);
    EXPECT_EQ(pool.vacancy_num, 0);
    // Both counts are 0 because the taken nodes sit on neither list until they are put back.
    EXPECT_EQ(pool.occupy_num, 0);
}

TEST_F(Pool, NeverInitialisedHeaderHandsOutNothing) {
    EXPECT_EQ(DataDListGetVacancyNode(&pool), nullptr);
    EXPECT_EQ(DataDListGetVacancyNodeAnyway(&pool), nullptr);
    EXPECT_EQ(DataDListGetOccupyNode(&pool), nullptr);
    EXPECT_EQ(DataDListPeerOccupyFirstNode(&pool), nullptr);
    // Reset must tolerate both a never-initialised header and a null one.
    DataDListReset(&pool);
    DataDListReset(nullptr);
    EXPECT_EQ(DataDListPutOccupyNode(nullptr, Node(0)), -1);
    EXPECT_EQ(DataDListPutVacancyNode(&pool, nullptr), -1);
}

TEST_F(Pool, AnywayStealsTheOldestQueuedNode) {
    ASSERT_EQ(DataDListInit(&pool, 2, kPayload), 0);
    T_StdListNode* older = DataDListGetVacancyNode(&pool);
    T_StdListNode* newer = DataDListGetVacancyNode(&pool);
    DataDListPutOccupyNode(&pool, older);
    DataDListPutOccupyNode(&pool, newer);
    // With no vacant node left, the Anyway take removes the head of the occupied list, which is
    // the earliest one put.
    EXPECT_EQ(DataDListGetVacancyNodeAnyway(&pool), older);
    EXPECT_EQ(Occupied(), std::vector<T_StdListNode*>{newer});
    EXPECT_EQ(pool.occupy_num, 1);
    EXPECT_EQ(DataDListGetVacancyNodeAnyway(&pool), newer);
    // With both lists empty, even the Anyway take yields null.
    EXPECT_EQ(DataDListGetVacancyNodeAnyway(&pool), nullptr);
}

TEST_F(Pool, ResetAppendsQueuedNodesInQueueOrder) {
    ASSERT_EQ(DataDListInit(&pool, 5, kPayload), 0);
    std::vector<T_StdListNode*> n;
    for (int i = 0; i < 3; ++i) n.push_back(DataDListGetVacancyNode(&pool));
    // Queue them out of address order: 2, 0, 1.
    DataDListPutOccupyNode(&pool, n[2]);
    // The queue is now n[2], n[0], n[1], the reverse of neither address nor take order.
    DataDListPutOccupyNode(&pool, n[0]);
    DataDListPutOccupyNode(&pool, n[1]);
    DataDListReset(&pool);
    EXPECT_EQ(pool.occupy_num, 0);
    EXPECT_EQ(pool.vacancy_num, 5);
    // Reset keeps the two still-vacant nodes first and appends the queued ones behind them in
    // queue order, giving 2 + 3 = 5 vacant nodes.
    const std::vector<T_StdListNode*> expected = {Node(3), Node(4), n[2], n[0], n[1]};
    for (T_StdListNode* e : expected) {
        EXPECT_EQ(DataDListGetVacancyNode(&pool), e);
    }
}

TEST_F(Pool, PopFromTheMiddleKeepsTheOthersLinked) {
    ASSERT_EQ(DataDListInit(&pool, 4, kPayload), 0);
    std::vector<T_StdListNode*> n;
    for (int i = 0; i < 3; ++i) {
        n.push_back(DataDListGetVacancyNode(&pool));
        DataDListPutOccupyNode(&pool, n.back());
    }
    EXPECT_EQ(DataDListPopOccupyNode(&pool, n[1]), n[1]);
    EXPECT_EQ(pool.occupy_num, 2);
    EXPECT_EQ(Occupied(), (std::vector<T_StdListNode*>{n[0], n[2]}));
    // Unlinking n[1] must also repair the backward link of its successor.
    EXPECT_EQ(n[2]->prev_link, n[0]);
    // The fourth node is on the vacant list, n[1] on neither: both are refused unchanged.
    EXPECT_EQ(DataDListPopOccupyNode(&pool, Node(3)), nullptr);
    EXPECT_EQ(DataDListPopOccupyNode(&pool, n[1]), nullptr);
    EXPECT_EQ(DataDListPopOccupyNode(&pool, nullptr), nullptr);
    EXPECT_EQ(pool.occupy_num, 2);
    EXPECT_EQ(pool.vacancy_num, 1);
}

TEST_F(Pool, PoppingTheOnlyNodeEmptiesTheList) {
    ASSERT_EQ(DataDListInit(&pool, 1, kPayload), 0);
    T_StdListNode* only = DataDListGetVacancyNode(&pool);
    EXPECT_TRUE(StdListIsEmpty(&pool.vacancy_list));
    DataDListPutOccupyNode(&pool, only);
    EXPECT_EQ(DataDListPopOccupyNode(&pool, only), only);
    // Removing the sole node must clear both ends of the list, not just the first.
    EXPECT_EQ(pool.occupy_list.first_node, nullptr);
    EXPECT_EQ(pool.occupy_list.last_node, nullptr);
    EXPECT_TRUE(StdListIsEmpty(&pool.occupy_list));
    EXPECT_FALSE(StdListJudgeNode(&pool.occupy_list, only));
    EXPECT_FALSE(StdListJudgeNode(nullptr, only));
}

TEST(DataDListWithMen, LaysNodesBehindTheHeader) {
    constexpr int kNodes = 3;
    // One block of 56 + 3 * 40 = 176 bytes holds the header followed directly by the nodes.
    std::vector<unsigned char> mem(56 + kNodes * kStride, 0);
    auto* pool = reinterpret_cast<T_DataDList*>(mem.data());
    ASSERT_EQ(DataDListInitWithMen(pool, kNodes, kPayload), 0);
    EXPECT_EQ(pool->node_area, mem.data() + 56);
    T_StdListNode* last = nullptr;
    for (int i = 0; i < kNodes; ++i) last = DataDListGetVacancyNode(pool);
    // The third node starts at 56 + 2 * 40 = 136, so its payload spans bytes 152 to 175, the
    // block's last byte.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(last), mem.data() + 56 + 2 * kStride);
    memset(StdListNodeData(last), 0xAB, kPayload);  // the payload lies inside the caller's block
    EXPECT_EQ(mem.back(), 0xAB);
}

TEST_F(Pool, ReinitialisingFreesTheOldBlock) {
    ASSERT_EQ(DataDListInit(&pool, 2, kPayload), 0);
    DataDListPutOccupyNode(&pool, DataDListGetVacancyNode(&pool));
    // Re-initialising with a node still queued must also reset every count and take the new
    // payload size.
    ASSERT_EQ(DataDListInit(&pool, 3, 8), 0);  // the sanitizer reports a leak otherwise
    EXPECT_EQ(pool.node_num, 3);
    EXPECT_EQ(pool.vacancy_num, 3);
    EXPECT_EQ(pool.occupy_num, 0);
    EXPECT_EQ(pool.data_size, 8);
}

}  // namespace
