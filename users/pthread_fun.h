// The three enrolment capture threads of a registration. Each runs for USER_OP_SECONDS, takes eye
// images from the eye-image queue, turns every eye present into a template in its own work record
// and offers those scoring above REG_QUALITY_FLOOR to the template lists.
#pragma once

#include <functional>

#include "data_queue.h"
#include "mini_timer.h"

constexpr int USER_OP_SECONDS = 6;     // length of every capture loop, in seconds
constexpr int REG_QUALITY_FLOOR = 11;  // a registration keeps templates scoring above this

// POSIX thread start routines; arg is the thread's work record (T_UsrRecord*). Each ends with
// pthread_exit and a null result.
void* pthread_get_qa_one(void* arg);
void* pthread_get_qa_two(void* arg);
void* pthread_get_qa_three(void* arg);

// The capture loop of every operation, on a running timer: polls it, takes an eye-image node
// (waiting at most IRIS_WAIT_MS), hands it to on_node and gives it back, until the timer has run
// out (or cannot be read). True as soon as on_node returns true.
bool UserCaptureLoop(T_SecTimer* timer, const std::function<bool(T_IrisDataNode*)>& on_node);
