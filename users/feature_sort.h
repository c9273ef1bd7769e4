// The two ten-slot enrolment lists (left and right eye), kept in ascending order of quality, and
// the choice of each list's most central template (highest summed similarity to the others).
#pragma once

#include <cstdint>

#include "iris_db_interface.h"

constexpr int FEATURE_SORT_NUM = 10;

struct T_FeatureSortItem {
    int32_t score;                       // quality score; 0 in an empty item
    uint8_t feature[FEATURE_SLOT_SIZE];  // template slot; all zeros in an empty item
};

// Empties both lists. Takes no lock: call only while no capture thread runs.
void FeatureSortInit();

// Insert a template (a whole slot, copied) under the lists' mutex; safe from several threads.
// A null slot is ignored.
void FeatureSortAddLeft(int32_t score, const uint8_t* feature);
void FeatureSortAddRight(int32_t score, const uint8_t* feature);

// The central choice of a list into out (a slot): 0 with the chosen slot, or -1 with out all
// zeros. A template only counts when its summed similarity to the others is above 0, so a list of
// two templates yields the one with the greater sum (the lower item on a tie) unless the two have
// similarity 0; fewer than two always give -1. Takes no lock: call after the capture threads end.
int FeatureSortGetLeft(uint8_t* out);
int FeatureSortGetRight(uint8_t* out);

// The list operations on any list of FEATURE_SORT_NUM items, without locking.
void FeatureSort(T_FeatureSortItem* list, int32_t score, const uint8_t* feature);
int FeatureSortGet(const T_FeatureSortItem* list, uint8_t* out);
