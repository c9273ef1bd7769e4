// The two frame queues between threads: raw camera frames (camera thread -> image thread) and
// cropped eye images (image thread -> user management). Each is a node pool guarded by its own
// mutex and condition variable. Producers never wait: they take a free node, else the oldest
// queued one. Every consumer wait is one single wait without a re-test: null means "no node yet".
#pragma once

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include "data_dlink.h"
#include "iris_image_size.h"  // IRIS_IMG_WIDTH, IRIS_IMG_HEIGHT

constexpr int RAW_DATA_NODE_NUM = 3;
constexpr int RAW_DATA_SIZE = 4194304;
constexpr int IRIS_DATA_NODE_NUM = 4;
constexpr int IRIS_IMG_SIZE = IRIS_IMG_WIDTH * IRIS_IMG_HEIGHT;
constexpr int IRIS_WAIT_MS = 30;

// Payload of a raw-frame node: one compressed frame as the camera delivered it.
typedef struct T_RawDataNode {
    uint8_t data[RAW_DATA_SIZE];  // the first data_bytes bytes are the MJPEG frame
    uint32_t frame_format;        // streaming library's format code (7, MJPEG); read by nobody
    uint32_t width;               // pixels
    uint32_t height;              // pixels
    uint64_t data_bytes;          // valid bytes in data
    uint32_t sequence;            // streaming library's sequence number; read by nobody
    struct timeval capture_time;  // streaming library's capture time; read by nobody
} T_RawDataNode;

constexpr int RAW_DATA_NODE_SIZE = static_cast<int>(sizeof(T_RawDataNode));

// Of two eyes the one whose box centre x is larger in the unmirrored frame (ties too), and the
// other.
constexpr int EYE_LEFT = 0;
constexpr int EYE_RIGHT = 1;

// Payload of an eye-image node. Eye 0 (EYE_LEFT) and eye 1 (EYE_RIGHT), 640 x 480 grey, rows top
// first; a presence byte of 0 means the image bytes are stale and not to be read.
#pragma pack(push, 1)
typedef struct T_IrisDataNode {
    uint8_t left_img[IRIS_IMG_SIZE];
    uint8_t left_valid;
    uint8_t right_img[IRIS_IMG_SIZE];
    uint8_t right_valid;
} T_IrisDataNode;
#pragma pack(pop)

constexpr int IRIS_DATA_NODE_SIZE = static_cast<int>(sizeof(T_IrisDataNode));

static_assert(RAW_DATA_NODE_SIZE == 4194352, "raw-frame node layout");
static_assert(IRIS_DATA_NODE_SIZE == 614402, "eye-image node layout");

// Payloads of the nodes the queue functions hand out.
inline T_RawDataNode* RawDataOf(T_StdListNode* node) {
    return static_cast<T_RawDataNode*>(StdListNodeData(node));
}
inline T_IrisDataNode* IrisDataOf(T_StdListNode* node) {
    return static_cast<T_IrisDataNode*>(StdListNodeData(node));
}

// Raw-frame queue. Init: 0, or -1 when the node memory cannot be allocated (every take then
// returns null). Called once by the camera thread.
int InitRawDataList();
// A free node, else the oldest queued frame's node (that frame is dropped), else null.
T_StdListNode* GetRawDataVacancyNode();
// Queues a filled node and wakes one waiting consumer.
void PutRawDataOccupyNode(T_StdListNode* node);
// The oldest queued node; with none queued, waits once without a time limit, then null when the
// queue is still empty.
T_StdListNode* GetRawDataOccupyNode();
int PutRawDataVacancyNode(T_StdListNode* node);  // always 0

// Eye-image queue, the same contract; consumers wait at most seconds + milliseconds at a time.
int InitIrisDataList();
T_StdListNode* GetIrisDataVacancyNode();
int PutIrisDataOccupyNode(T_StdListNode* node);  // always 0
T_StdListNode* GetIrisDataOccupyNodeTimeout(int seconds, int milliseconds);
int PutIrisDataVacancyNode(T_StdListNode* node);  // always 0
// Every queued node goes back to the free list; nodes held by a thread stay with it. Always 0.
int ResetIrisDataList();

// Absolute wall-clock deadline of a wait that starts at now and lasts seconds + milliseconds.
struct timespec IrisDataWaitDeadline(struct timeval now, int seconds, int milliseconds);
