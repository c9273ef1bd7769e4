// The iris engine calls of the user store: template extraction for the capture loops and template
// comparison for the registry and the enrolment lists. They are the engine's IrisRecGetFeature
// and IrisRecMatch, or the doubles the folder's test seam gives (users_testing.h).
#pragma once

#include "users_testing.h"  // UserMatchFunc, UserFeatureFunc

// IrisRecMatch(stored, probe, score), or the test's double. Thread-safe.
int UserMatch(const unsigned char* stored, const unsigned char* probe, float* score);

// IrisRecGetFeature(image, feature, quality), or the test's double. Thread-safe.
int UserGetFeature(const unsigned char* image, unsigned char* feature, int* quality);
