// Enrolment template lists: insertion order by quality and the central choice.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "feature_sort.h"
#include "store_seam.h"
#include "test_records.h"
#include "user_engine.h"

namespace {

// A bare list of FEATURE_SORT_NUM zeroed items, fed straight to FeatureSort; id() reads byte 20,
// which these checks use as a slot's identity.
struct List {
    std::vector<T_FeatureSortItem> items = std::vector<T_FeatureSortItem>(FEATURE_SORT_NUM);
    List() { memset(items.data(), 0, sizeof(T_FeatureSortItem) * FEATURE_SORT_NUM); }
    void Offer(int score, uint8_t id) {
        std::vector<uint8_t> slot(FEATURE_SLOT_SIZE);
        MakeSlot(slot.data(), id);
        FeatureSort(items.data(), score, slot.data());
    }
    int score(int i) const { return items[static_cast<size_t>(i)].score; }
    int id(int i) const { return items[static_cast<size_t>(i)].feature[20]; }
};

TEST(FeatureSortInsert, EqualScoresGoAboveKeptOnes) {
    // Items fill from the top with the lowest score lowest: offers 15, 12, 15 end at indices 8, 7,
    // 9 as ids 1, 2, 3.
    List list;
    list.Offer(15, 1);
    list.Offer(12, 2);
    list.Offer(15, 3);
    EXPECT_EQ(list.score(7), 12);
    EXPECT_EQ(list.id(7), 2);
    EXPECT_EQ(list.id(8), 1) << "the first 15";
    EXPECT_EQ(list.id(9), 3) << "the second 15";
    for (int i = 0; i < 7; ++i) EXPECT_EQ(list.score(i), 0);
    EXPECT_EQ(list.items[6].feature[14], 0) << "empty items stay all zeros";
}

TEST(FeatureSortInsert, FullListDropsItsLowestItem) {
    List list;
    for (int k = 0; k < 10; ++k) list.Offer(12 + k, static_cast<uint8_t>(k + 1));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list.score(i), 12 + i);
    // Offers 12..21 fill all ten items; 40 pushes out 12, the rest shift down one place and 40
    // lands at item 9.
    list.Offer(40, 11);  // the eleventh offer
    for (int i = 0; i < 9; ++i) EXPECT_EQ(list.score(i), 13 + i);
    EXPECT_EQ(list.id(9), 11);
    // A score below every kept one still enters, replacing item 0 (13), so score(1) stays 14.
    list.Offer(5, 12);  // below all ten: replaces item 0
    EXPECT_EQ(list.score(0), 5);
    EXPECT_EQ(list.id(0), 12);
    EXPECT_EQ(list.score(1), 14);
}

class FeatureSortChoice : public testing::Test {
  protected:
    void SetUp() override {
        ScoredMatcher::Reset();
        SetMatchDouble(&ScoredMatcher::Match);
        FeatureSortInit();
    }
    void TearDown() override { SetMatchDouble(nullptr); }

    static void OfferLeft(int score, uint8_t id) {
        std::vector<uint8_t> slot(FEATURE_SLOT_SIZE);
        MakeSlot(slot.data(), id);
        FeatureSortAddLeft(score, slot.data());
    }
    // The output is prefilled with 0xEE so that a refused choice can be seen to zero the whole
    // slot.
    static int Choose(int* id) {
        std::vector<uint8_t> out(FEATURE_SLOT_SIZE, 0xEE);
        int rtn = FeatureSortGetLeft(out.data());
        *id = out[20];
        if (rtn != 0) {
            for (uint8_t b : out) EXPECT_EQ(b, 0);
        }
        return rtn;
    }
    static void Similar(uint8_t a, uint8_t b, float s) {
        ScoredMatcher::pair_score[a][b] = s;
        ScoredMatcher::pair_score[b][a] = s;
    }
};

TEST_F(FeatureSortChoice, FewerThanTwoTemplatesGiveNone) {
    int id = -1;
    EXPECT_EQ(Choose(&id), -1) << "empty list";
    Similar(1, 1, 1.0f);
    OfferLeft(50, 1);
    EXPECT_EQ(Choose(&id), -1) << "one template: every sum is 0";
    // The matcher is called 180 times over these two choices, although the list never holds more
    // than one template, so calls are not limited to filled items.
    EXPECT_EQ(ScoredMatcher::calls, 180);
}

TEST_F(FeatureSortChoice, TwoTemplatesYieldTheGreaterSumOrTheLowerItem) {
    OfferLeft(20, 1);
    OfferLeft(30, 2);
    int id = 0;
    EXPECT_EQ(Choose(&id), -1) << "two templates that are not similar at all";
    Similar(1, 2, 0.7f);
    ASSERT_EQ(Choose(&id), 0);
    // Item 8 (id 1) and item 9 (id 2) each sum 0.7, and the tie goes to the lower item.
    EXPECT_EQ(id, 1) << "equal sums: item 8 (score 20) before item 9";
    // Only pair_score[2][1] rises and only id 2 now wins, so the two directions of a pair are
    // scored separately.
    ScoredMatcher::pair_score[2][1] = 0.8f;  // the order of the comparison matters
    ASSERT_EQ(Choose(&id), 0);
    EXPECT_EQ(id, 2);
}

TEST_F(FeatureSortChoice, CentralTemplateWinsAndTiesGoToTheLowerIndex) {
    for (uint8_t k = 1; k <= 4; ++k) OfferLeft(20 + k, k);  // items 6..9 = ids 1..4
    Similar(1, 2, 0.5f);
    Similar(2, 3, 0.5f);
    Similar(3, 4, 0.5f);
    int id = 0;
    // The sums along the chain 1–2–3–4 are 0.5, 1.0, 1.0 and 0.5, so id 2 wins by lying lower.
    ASSERT_EQ(Choose(&id), 0);
    EXPECT_EQ(id, 2) << "ids 2 and 3 share the greatest sum; 2 lies lower";
    Similar(2, 4, 0.1f);
    ASSERT_EQ(Choose(&id), 0);
    EXPECT_EQ(id, 2);
    Similar(1, 3, 0.3f);
    // Adding 2–4 at 0.1 leaves id 2 ahead at 1.1; adding 1–3 at 0.3 lifts id 3 to 1.3.
    ASSERT_EQ(Choose(&id), 0);
    EXPECT_EQ(id, 3);

    // The right list is independent of the left one.
    std::vector<uint8_t> out(FEATURE_SLOT_SIZE);
    EXPECT_EQ(FeatureSortGetRight(out.data()), -1);
}

TEST(FeatureSortConcurrency, ThreeThreadsOfferAtOnce) {
    // Init clears whatever earlier tests left in both lists; scores run 12..91, even k goes left
    // and odd k goes right.
    FeatureSortInit();
    auto offer = [](int base) {
        std::vector<uint8_t> slot(FEATURE_SLOT_SIZE);
        for (int k = 0; k < 200; ++k) {
            int score = 12 + (k * 7 + base) % 80;
            MakeSlot(slot.data(), static_cast<uint8_t>(score), static_cast<uint8_t>(score));
            if (k % 2 == 0) {
                FeatureSortAddLeft(score, slot.data());
            } else {
                FeatureSortAddRight(score, slot.data());
            }
        }
    };
    std::thread a(offer, 0), b(offer, 1), c(offer, 2);
    a.join();
    b.join();
    c.join();
    // Every chosen slot is whole: its identity byte and its fill agree.
    ScoredMatcher::Reset();
    // Every pair of ids that can occur scores 1.0, so both lists yield a choice, and a torn slot
    // would show byte 20 differing from the last byte.
    for (int i = 12; i < 92; ++i)
        for (int j = 12; j < 92; ++j) ScoredMatcher::pair_score[i][j] = 1.0f;
    SetMatchDouble(&ScoredMatcher::Match);
    std::vector<uint8_t> out(FEATURE_SLOT_SIZE);
    ASSERT_EQ(FeatureSortGetLeft(out.data()), 0);
    EXPECT_EQ(out[20], out[FEATURE_SLOT_SIZE - 1]);
    ASSERT_EQ(FeatureSortGetRight(out.data()), 0);
    EXPECT_EQ(out[20], out[FEATURE_SLOT_SIZE - 1]);
    SetMatchDouble(nullptr);
}

}  // namespace
