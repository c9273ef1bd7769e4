// The template comparison of the registry and the enrolment lists. It is the iris engine's
// IrisRecMatch; tests of this folder may put a double in its place to control the scores.
#pragma once

using UserMatchFunc = int (*)(const unsigned char* stored, const unsigned char* probe,
                              float* score);

// IrisRecMatch(stored, probe, score), or the test's double. Thread-safe.
int UserMatch(const unsigned char* stored, const unsigned char* probe, float* score);

// Test hook, never called by the program: fn replaces IrisRecMatch; null restores it.
void UserMatchReplaceForTesting(UserMatchFunc fn);
