// Seconds timer on the uptime that sysinfo reports.
#include "mini_timer.h"

#include <sys/sysinfo.h>

int GetUptime(uint32_t* uptime) {
    if (uptime == nullptr) return -1;
    struct sysinfo info {};
    int rtn = sysinfo(&info);
    if (rtn == 0) *uptime = static_cast<uint32_t>(info.uptime);
    return rtn;
}

int SecTimerGetStamp(T_SecTimer* timer) {
    if (timer == nullptr) return -1;
    return GetUptime(&timer->stamp);
}

int SecTimerSet(T_SecTimer* timer, uint8_t state, int32_t period) {
    if (timer == nullptr) return -1;
    timer->state = state;
    if (period != 0) timer->period = static_cast<uint32_t>(period);
    // Only state 1 takes a new stamp, so a stopped timer set running again measures from this
    // call.
    if (state == 1) SecTimerGetStamp(timer);
    return 0;
}

int SecTimer(T_SecTimer* timer, uint8_t next_state) {
    if (timer == nullptr || timer->state != 1) return -1;
    uint32_t now = 0;
    if (GetUptime(&now) != 0) return -1;
    // Example: stamp 100 and period 6 give end 106; a poll at uptime 106 still returns 0, and the
    // first poll at 107 or later reports the run-out.
    uint32_t end = timer->stamp + timer->period;
    if (end >= now) return 0;
    timer->state = next_state;
    if (next_state == 1) SecTimerGetStamp(timer);
    return 1;
}
