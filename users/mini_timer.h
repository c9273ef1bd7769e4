// Polled timer with whole-second resolution on the system uptime; bounds the capture loops of the
// user operations. No thread, no lock: each timer belongs to the thread that declared it.
#pragma once

#include <cstdint>

struct T_SecTimer {
    uint32_t stamp;   // uptime in whole seconds (low 32 bits) when the timer was (re)started
    uint32_t period;  // length in seconds
    uint8_t state;    // 1 running; any other value stopped
};

// Stores the low 32 bits of the uptime in seconds in *uptime. -1 for a null pointer; otherwise
// sysinfo's result (0, or -1 with *uptime unchanged).
int GetUptime(uint32_t* uptime);

// Takes a new stamp: -1 for a null timer, else GetUptime's result.
int SecTimerGetStamp(T_SecTimer* timer);

// Stores the state and, unless it is 0, the period (0 keeps the previous one); state 1 takes a new
// stamp. -1 for a null timer, else 0 (a failed stamp is not reported).
int SecTimerSet(T_SecTimer* timer, uint8_t state, int32_t period);

// The poll: 0 while stamp + period (unsigned, wrapping) >= now; once it has run out the state
// becomes next_state (1 restarts with a fresh stamp) and the result is 1. -1 for a null timer, a
// stopped timer or an unreadable uptime (nothing changes then).
int SecTimer(T_SecTimer* timer, uint8_t next_state);
