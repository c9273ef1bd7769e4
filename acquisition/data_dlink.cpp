// The node pool and its intrusive list.
#include "data_dlink.h"

#include <stdlib.h>

// Appends at the tail and overwrites both of the node's links, so the node must not still be on
// another list. On an empty list the node becomes the head as well, and both ends then point at
// it.
int StdListPushBack(T_StdList* list, T_StdListNode* node) {
    node->prev_link = list->last_node;
    node->next_link = nullptr;
    if (list->last_node != nullptr) {
        list->last_node->next_link = node;
    } else {
        list->first_node = node;
    }
    list->last_node = node;
    return 0;
}

// Takes the oldest node from the head. When that node was the only one, the tail is cleared too,
// so both ends are null together, which is the test StdListIsEmpty makes.
T_StdListNode* StdListPopFront(T_StdList* list) {
    T_StdListNode* node = list->first_node;
    if (node == nullptr) {
        return nullptr;
    }
    T_StdListNode* next = node->next_link;
    if (next != nullptr) {
        next->prev_link = nullptr;
    } else {
        list->last_node = nullptr;
    }
    list->first_node = next;
    // The popped node leaves with null links, so no stale neighbour pointers travel with it into
    // the next list.
    node->prev_link = nullptr;
    node->next_link = nullptr;
    return node;
}

// Patches the neighbours, or the list's ends where there is no neighbour. A node removed here
// keeps its old links until a later StdListPushBack rewrites them.
T_StdListNode* StdListRemove(T_StdList* list, T_StdListNode* node) {
    if (node->prev_link != nullptr) {
        node->prev_link->next_link = node->next_link;
    } else {
        list->first_node = node->next_link;
    }
    if (node->next_link != nullptr) {
        node->next_link->prev_link = node->prev_link;
    } else {
        list->last_node = node->prev_link;
    }
    return node;
}

// A linear walk from the head, O(n) in the list length. DataDListPopOccupyNode uses it to refuse a
// node that is not on the occupied list.
bool StdListJudgeNode(T_StdList* list, T_StdListNode* node) {
    if (list == nullptr) {
        return false;
    }
    for (T_StdListNode* p = list->first_node; p != nullptr; p = p->next_link) {
        if (p == node) {
            return true;
        }
    }
    return false;
}

bool StdListIsEmpty(T_StdList* list) {
    return list->first_node == nullptr && list->last_node == nullptr;
}

T_StdListNode* StdListGetHeadNode(T_StdList* list) { return list->first_node; }

T_StdListNode* StdListGetNextNode(T_StdListNode* node) { return node->next_link; }

namespace {

// Steps 1 to 3 of both initialisations; false when the arguments are refused.
bool ResetHeader(T_DataDList* pool, int node_num, int data_size) {
    // Every refusal happens before anything is written, so a refused call leaves the header as it
    // was.
    if (pool == nullptr || node_num <= 0 || data_size <= 0) {
        return false;
    }
    // The block of an earlier DataDListInit is freed before the counts and lists are reset.
    if (pool->node_area != nullptr) {
        free(pool->node_area);
        pool->node_area = nullptr;
    }
    pool->node_num = node_num;
    pool->occupy_num = 0;
    pool->vacancy_num = 0;
    pool->data_size = data_size;
    pool->occupy_list = T_StdList{nullptr, nullptr};
    pool->vacancy_list = T_StdList{nullptr, nullptr};
    return true;
}

// The distance between consecutive nodes is the link header plus the payload. For the eye-image
// queue that is 16 + 614408 = 614424 bytes when pointers are 8 bytes.
uint32_t NodeStride(const T_DataDList* pool) {
    return static_cast<uint32_t>(pool->data_size) + static_cast<uint32_t>(sizeof(T_StdListNode));
}

void LinkAllVacant(T_DataDList* pool) {
    auto* base = static_cast<unsigned char*>(pool->node_area);
    const uint32_t stride = NodeStride(pool);
    for (int i = 0; i < pool->node_num; ++i) {
        // Node i starts at base + i × stride. Pushing them in order of i leaves the lowest address
        // at the head, so it is the first vacant node handed out.
        auto* node = reinterpret_cast<T_StdListNode*>(base + static_cast<size_t>(i) * stride);
        StdListPushBack(&pool->vacancy_list, node);
        pool->vacancy_num++;
    }
}

}  // namespace

int DataDListInit(T_DataDList* pool, int node_num, int data_size) {
    if (!ResetHeader(pool, node_num, data_size)) {
        return -1;
    }
    // Unsigned 32-bit size arithmetic keeps a pool below 4 GiB.
    const uint32_t bytes = static_cast<uint32_t>(node_num) * NodeStride(pool);
    // Example for the raw queue: 3 × (4194352 + 16) = 12583104 zero-filled bytes.
    pool->node_area = calloc(1, bytes);
    if (pool->node_area == nullptr) {
        // node_num is already set at this point, but both counts stay 0. Every later take
        // therefore returns null.
        return -1;
    }
    LinkAllVacant(pool);
    return 0;
}

int DataDListInitWithMen(T_DataDList* pool, int node_num, int data_size) {
    if (!ResetHeader(pool, node_num, data_size)) {
        return -1;
    }
    // pool + 1 is the first byte behind the header. The caller must have reserved the node bytes
    // there.
    pool->node_area = pool + 1;
    LinkAllVacant(pool);
    return 0;
}

void DataDListReset(T_DataDList* pool) {
    if (pool == nullptr) {
        return;
    }
    // Popping from the head and pushing at the tail keeps the oldest-first order, and each move
    // adjusts both counts.
    while (T_StdListNode* node = StdListPopFront(&pool->occupy_list)) {
        pool->occupy_num--;
        StdListPushBack(&pool->vacancy_list, node);
        pool->vacancy_num++;
    }
}

T_StdListNode* DataDListGetVacancyNode(T_DataDList* pool) {
    // The counts, not the lists, decide here. node_num 0 also covers a zero-filled header that was
    // never initialised.
    if (pool == nullptr || pool->node_num == 0 || pool->vacancy_num == 0) {
        return nullptr;
    }
    pool->vacancy_num--;
    return StdListPopFront(&pool->vacancy_list);
}

T_StdListNode* DataDListGetVacancyNodeAnyway(T_DataDList* pool) {
    if (pool == nullptr || pool->node_num == 0) {
        return nullptr;
    }
    if (pool->vacancy_num > 0) {
        pool->vacancy_num--;
        return StdListPopFront(&pool->vacancy_list);
    }
    // A producer that finds no vacant node overwrites the oldest queued one instead of waiting.
    if (pool->occupy_num > 0) {
        pool->occupy_num--;
        return StdListPopFront(&pool->occupy_list);
    }
    return nullptr;
}

T_StdListNode* DataDListGetOccupyNode(T_DataDList* pool) {
    if (pool == nullptr || pool->node_num == 0 || pool->occupy_num == 0) {
        return nullptr;
    }
    pool->occupy_num--;
    return StdListPopFront(&pool->occupy_list);
}

int DataDListPutOccupyNode(T_DataDList* pool, T_StdListNode* node) {
    if (pool == nullptr || node == nullptr) {
        return -1;
    }
    // Nothing checks whether the node is already on a list or belongs to this pool.
    StdListPushBack(&pool->occupy_list, node);
    pool->occupy_num++;
    return 0;
}

int DataDListPutVacancyNode(T_DataDList* pool, T_StdListNode* node) {
    if (pool == nullptr || node == nullptr) {
        return -1;
    }
    StdListPushBack(&pool->vacancy_list, node);
    pool->vacancy_num++;
    return 0;
}

T_StdListNode* DataDListPeerOccupyFirstNode(T_DataDList* pool) {
    if (pool == nullptr || pool->occupy_num == 0) {
        return nullptr;
    }
    return StdListGetHeadNode(&pool->occupy_list);
}

T_StdListNode* DataDListPeerNextNode(T_StdListNode* node) {
    return node == nullptr ? nullptr : StdListGetNextNode(node);
}

T_StdListNode* DataDListPopOccupyNode(T_DataDList* pool, T_StdListNode* node) {
    // Membership is checked first, so a node from another list never has its neighbours rewritten
    // here.
    if (pool == nullptr || node == nullptr || !StdListJudgeNode(&pool->occupy_list, node)) {
        return nullptr;
    }
    StdListRemove(&pool->occupy_list, node);
    pool->occupy_num--;
    return node;
}
