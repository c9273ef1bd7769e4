// Enrolment capture threads: one loop, three sets of texts and counters.
#include "pthread_fun.h"

#include <pthread.h>

#include <cstdio>

#include "data_queue.h"
#include "feature_sort.h"
#include "mini_timer.h"
#include "user_engine.h"

namespace {

// Accepted-template counts per thread and eye since the program started; each belongs to one
// thread at a time (the threads of one registration are joined before the next starts).
int pthread_left_count_one = 1;
int pthread_right_count_one = 1;
int pthread_left_count_two = 1;
int pthread_right_count_two = 1;
int pthread_left_count_three = 1;
int pthread_right_count_three = 1;

// One capture thread's texts and counters: enter and address are printf formats, and left and
// right are stderr formats that take the count and then the score.
struct CaptureTexts {
    const char* function;
    const char* enter;
    const char* address;
    const char* left;
    const char* right;
    int* left_count;
    int* right_count;
};

// Extracts one eye's template into slot and offers it when it scores above the floor.
void TakeEye(const uint8_t* image, uint8_t* slot, const char* line, int* count,
             void (*offer)(int32_t, const uint8_t*)) {
    int quality = 0;
    // With REG_QUALITY_FLOOR at 11, a score of 11 is dropped and 12 is offered; a nonzero result
    // from UserGetFeature drops the eye whatever it scored.
    if (UserGetFeature(image, slot, &quality) != 0 || quality <= REG_QUALITY_FLOOR) return;
    // The count is printed and then raised, and only for an offered template, so the first line of
    // each eye shows 1.
    fprintf(stderr, line, (*count)++, quality);
    offer(quality, slot);
}

void Capture(const CaptureTexts& texts, T_UsrRecord* record) {
    T_SecTimer timer;
    // The timer is on this thread's stack, so each of the three capture threads polls its own.
    SecTimerSet(&timer, 1, USER_OP_SECONDS);
    printf(texts.enter, texts.function);
    printf(texts.address, static_cast<void*>(record));
    UserCaptureLoop(&timer, [&](T_IrisDataNode* eyes) {
        if (eyes->left_valid)
            TakeEye(eyes->left_img, record->feature_left, texts.left, texts.left_count,
                    FeatureSortAddLeft);
        if (eyes->right_valid)
            TakeEye(eyes->right_img, record->feature_right, texts.right, texts.right_count,
                    FeatureSortAddRight);
        // Never asking to stop keeps the registration capture running for the whole
        // USER_OP_SECONDS, taking every node that arrives.
        return false;
    });
    printf("%s end\n", texts.function);
}

const CaptureTexts kThreadTexts[3] = {
    {"pthread_get_qa_one", "%s enter\n", "one address:%p\n",
     "pthread_left_count_one第%d次left_score：%d\n",
     "pthread_right_count_one第%d次right_score：%d\n", &pthread_left_count_one,
     &pthread_right_count_one},
    {"pthread_get_qa_two", "%s enter \n", "two address:%p\n",
     "pthread_left_count_two第%d次left_score :%d\n",
     "pthread_right_count_two第%d次right_score :%d\n", &pthread_left_count_two,
     &pthread_right_count_two},
    {"pthread_get_qa_three", "%s enter\n", "three address:%p\n",
     "pthread_left_count_three第%d次left_score :%d\n",
     "pthread_right_count_three第%d次right_score :%d\n", &pthread_left_count_three,
     &pthread_right_count_three},
};

}  // namespace

// The timer is polled before each wait, so a node taken just after the run-out is still handed to
// on_node before the loop ends.
bool UserCaptureLoop(T_SecTimer* timer, const std::function<bool(T_IrisDataNode*)>& on_node) {
    int poll = 0;
    do {
        // With next_state 0 the run-out stops the timer, so any further poll would give -1; the
        // loop condition leaves on either value.
        poll = SecTimer(timer, 0);
        T_StdListNode* node = GetIrisDataOccupyNodeTimeout(0, IRIS_WAIT_MS);
        // In a do-while, continue jumps to the condition, so an empty wait still ends the loop
        // once the poll has reported 1 or -1.
        if (node == nullptr) continue;
        bool done = on_node(IrisDataOf(node));
        // The node goes back before done is acted on, so it is returned on every path out of the
        // loop.
        PutIrisDataVacancyNode(node);
        if (done) return true;
    } while (poll != 1 && poll != -1);
    return false;
}

// arg must stay valid until the thread is joined; the three threads share the eye-image queue but
// write only to their own record.
void* pthread_get_qa_one(void* arg) {
    Capture(kThreadTexts[0], static_cast<T_UsrRecord*>(arg));
    pthread_exit(nullptr);
}

void* pthread_get_qa_two(void* arg) {
    Capture(kThreadTexts[1], static_cast<T_UsrRecord*>(arg));
    pthread_exit(nullptr);
}

void* pthread_get_qa_three(void* arg) {
    Capture(kThreadTexts[2], static_cast<T_UsrRecord*>(arg));
    pthread_exit(nullptr);
}
