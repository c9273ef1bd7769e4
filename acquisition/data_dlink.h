// Fixed pools of equal-sized nodes: an intrusive doubly linked list (StdList) and the pool over it
// (DataDList) with a vacant and an occupied list. No locking inside: every user serialises its
// calls.
#pragma once

#include <stdint.h>

// Link header in front of every payload; the payload follows the two links at once.
typedef struct T_StdListNode {
    struct T_StdListNode* prev_link;  // null for the first node of its list
    struct T_StdListNode* next_link;  // null for the last node of its list
} T_StdListNode;

typedef struct T_StdList {
    T_StdListNode* first_node;  // oldest node, null when empty
    T_StdListNode* last_node;   // newest node, null when empty
} T_StdList;

// Pool header. A zero-filled header that was never initialised has node_num 0 and hands out
// nothing. Links and node_area are absolute addresses, valid only in the process that laid them.
typedef struct T_DataDList {
    int32_t node_num;
    int32_t occupy_num;
    int32_t vacancy_num;
    int32_t data_size;       // payload bytes of every node
    T_StdList occupy_list;   // filled nodes, oldest first
    T_StdList vacancy_list;  // free nodes
    void* node_area;         // own heap block (DataDListInit) or the bytes behind the header
} T_DataDList;

// Payload of a node: the bytes right behind its two links.
inline void* StdListNodeData(T_StdListNode* node) { return node + 1; }

// List operations; they check no argument unless stated.
int StdListPushBack(T_StdList* list, T_StdListNode* node);  // always 0
T_StdListNode* StdListPopFront(T_StdList* list);            // null when empty; clears its links
// Unlinks a node that is on this list; its own links are left as they were. Returns node.
T_StdListNode* StdListRemove(T_StdList* list, T_StdListNode* node);
bool StdListJudgeNode(T_StdList* list, T_StdListNode* node);  // false for null or empty list
bool StdListIsEmpty(T_StdList* list);
T_StdListNode* StdListGetHeadNode(T_StdList* list);
T_StdListNode* StdListGetNextNode(T_StdListNode* node);

// Pool set-up: 0, or -1 for node_num <= 0, data_size <= 0 or a null pool (header untouched).
// DataDListInit frees a previous own block and allocates a zero-filled one (-1 when that fails,
// with an empty header); DataDListInitWithMen lays the nodes right behind the header, in memory
// the caller owns (56 + node_num x (16 + data_size) bytes from the header on). Nodes go to the
// vacant list in address order.
int DataDListInit(T_DataDList* pool, int node_num, int data_size);
int DataDListInitWithMen(T_DataDList* pool, int node_num, int data_size);
// Moves every occupied node, oldest first, to the back of the vacant list.
void DataDListReset(T_DataDList* pool);
T_StdListNode* DataDListGetVacancyNode(T_DataDList* pool);
// A vacant node, else the oldest occupied one (its content is to be overwritten), else null.
T_StdListNode* DataDListGetVacancyNodeAnyway(T_DataDList* pool);
T_StdListNode* DataDListGetOccupyNode(T_DataDList* pool);
int DataDListPutOccupyNode(T_DataDList* pool, T_StdListNode* node);   // -1 for null arguments
int DataDListPutVacancyNode(T_DataDList* pool, T_StdListNode* node);  // -1 for null arguments
T_StdListNode* DataDListPeerOccupyFirstNode(T_DataDList* pool);       // nothing is removed
T_StdListNode* DataDListPeerNextNode(T_StdListNode* node);
// Unlinks a node that is on the occupied list and returns it; null, nothing changed, otherwise.
T_StdListNode* DataDListPopOccupyNode(T_DataDList* pool, T_StdListNode* node);
