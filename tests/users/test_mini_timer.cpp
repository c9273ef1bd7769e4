// Seconds timer: the whole-second rule, the next-state cases and period 0.
#include <gtest/gtest.h>

#include "mini_timer.h"

namespace {

uint32_t Uptime() {
    uint32_t now = 0;
    EXPECT_EQ(GetUptime(&now), 0);
    return now;
}

// Polls a timer whose stamp lies `age` seconds before now, repeating when the
// uptime second changed meanwhile so that the stamp and the poll see the same second.
int PollAged(T_SecTimer* timer, uint32_t age, uint8_t next_state) {
    for (;;) {
        uint32_t before = Uptime();
        timer->stamp = before - age;
        timer->state = 1;
        T_SecTimer saved = *timer;
        int rtn = SecTimer(timer, next_state);
        if (Uptime() == before) return rtn;
        *timer = saved;
    }
}

TEST(SecTimer, NullArgumentsGiveMinusOne) {
    EXPECT_EQ(GetUptime(nullptr), -1);
    EXPECT_EQ(SecTimerGetStamp(nullptr), -1);
    EXPECT_EQ(SecTimerSet(nullptr, 1, 6), -1);
    EXPECT_EQ(SecTimer(nullptr, 0), -1);
}

TEST(SecTimer, WholeSecondRule) {
    T_SecTimer timer{};
    ASSERT_EQ(SecTimerSet(&timer, 1, 6), 0);
    EXPECT_EQ(timer.period, 6u);
    EXPECT_EQ(timer.state, 1);
    EXPECT_EQ(SecTimer(&timer, 0), 0) << "a poll right after the start";
    for (uint32_t age = 0; age <= 6; ++age) {
        SCOPED_TRACE(age);
        EXPECT_EQ(PollAged(&timer, age, 0), 0);
        EXPECT_EQ(timer.state, 1);
    }
    EXPECT_EQ(PollAged(&timer, 7, 0), 1);
    EXPECT_EQ(timer.state, 0);
    EXPECT_EQ(SecTimer(&timer, 0), -1) << "stopped after next state 0";
    EXPECT_EQ(PollAged(&timer, 100, 0), 1);
}

TEST(SecTimer, NextStateOneRestarts) {
    T_SecTimer timer{};
    SecTimerSet(&timer, 1, 6);
    ASSERT_EQ(PollAged(&timer, 7, 1), 1);
    EXPECT_EQ(timer.state, 1);
    uint32_t now = Uptime();
    EXPECT_LE(now - timer.stamp, 1u) << "a fresh stamp";
    EXPECT_EQ(SecTimer(&timer, 1), 0);
}

TEST(SecTimer, StampWrapsModulo32Bits) {
    T_SecTimer timer{};
    SecTimerSet(&timer, 1, 6);
    // stamp + period wraps to a small number below now: run out.
    timer.stamp = 0xFFFFFFFFu;
    EXPECT_EQ(SecTimer(&timer, 0), Uptime() >= 6u ? 1 : 0);
}

TEST(SecTimer, SetWithPeriodZeroOrStoppedState) {
    T_SecTimer timer{};
    SecTimerSet(&timer, 1, 6);
    SecTimerSet(&timer, 1, 0);
    EXPECT_EQ(timer.period, 6u) << "period 0 keeps the previous period";

    timer.stamp = 12345;
    EXPECT_EQ(SecTimerSet(&timer, 0, 9), 0);
    EXPECT_EQ(timer.stamp, 12345u) << "no stamp unless the state is 1";
    EXPECT_EQ(timer.period, 9u);
    EXPECT_EQ(SecTimer(&timer, 1), -1);
    SecTimerSet(&timer, 2, 0);
    EXPECT_EQ(SecTimer(&timer, 1), -1) << "any state but 1 is stopped";
}

}  // namespace
