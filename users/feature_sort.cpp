// Enrolment template lists: insertion by quality and the central choice.
#include "feature_sort.h"

#include <pthread.h>

#include <cstring>

#include "user_engine.h"

namespace {

// The left and right lists shared by the capture threads; feature_lock guards only the additions.
T_FeatureSortItem feature_arr_left[FEATURE_SORT_NUM];
T_FeatureSortItem feature_arr_right[FEATURE_SORT_NUM];
pthread_mutex_t feature_lock = PTHREAD_MUTEX_INITIALIZER;

// Serialises insertions so that two captures cannot shift the same list at once; a null slot
// returns before the lock is taken.
void AddLocked(T_FeatureSortItem* list, int32_t score, const uint8_t* feature) {
    if (feature == nullptr) return;
    pthread_mutex_lock(&feature_lock);
    FeatureSort(list, score, feature);
    pthread_mutex_unlock(&feature_lock);
}

}  // namespace

void FeatureSortInit() {
    memset(feature_arr_left, 0, sizeof(feature_arr_left));
    memset(feature_arr_right, 0, sizeof(feature_arr_right));
}

void FeatureSortAddLeft(int32_t score, const uint8_t* feature) {
    AddLocked(feature_arr_left, score, feature);
}

void FeatureSortAddRight(int32_t score, const uint8_t* feature) {
    AddLocked(feature_arr_right, score, feature);
}

int FeatureSortGetLeft(uint8_t* out) { return FeatureSortGet(feature_arr_left, out); }

int FeatureSortGetRight(uint8_t* out) { return FeatureSortGet(feature_arr_right, out); }

void FeatureSort(T_FeatureSortItem* list, int32_t score, const uint8_t* feature) {
    if (list == nullptr || feature == nullptr) return;
    int i = 0;
    while (i < FEATURE_SORT_NUM && list[i].score <= score) ++i;
    int pos = i - 1;
    if (pos > 0) {
        // Items 1..pos move down one place; the old item 0 (the lowest) falls out.
        memmove(&list[0], &list[1], sizeof(T_FeatureSortItem) * pos);
    } else {
        // When pos is 0 or below, the new item takes slot 0 in place of the item there, without
        // any shift.
        pos = 0;
    }
    list[pos].score = score;
    memcpy(list[pos].feature, feature, FEATURE_SLOT_SIZE);
}

int FeatureSortGet(const T_FeatureSortItem* list, uint8_t* out) {
    if (out == nullptr) return -1;
    memset(out, 0, FEATURE_SLOT_SIZE);
    if (list == nullptr) return -1;
    // Each item's summed similarity to the other nine items, empty items included.
    float sums[FEATURE_SORT_NUM];
    for (int a = 0; a < FEATURE_SORT_NUM; ++a) {
        sums[a] = 0.0f;
        for (int b = 0; b < FEATURE_SORT_NUM; ++b) {
            if (b == a) continue;
            float score = 0.0f;
            UserMatch(list[a].feature, list[b].feature, &score);
            sums[a] += score;
        }
    }
    int chosen = -1;
    float best = 0.0f;  // a template must be similar to at least one other to be chosen
    for (int a = 0; a < FEATURE_SORT_NUM; ++a) {
        // The strict comparison keeps the lowest index when sums are equal.
        if (sums[a] > best) {
            best = sums[a];
            chosen = a;
        }
    }
    if (chosen < 0) return -1;
    memcpy(out, list[chosen].feature, FEATURE_SLOT_SIZE);
    return 0;
}
