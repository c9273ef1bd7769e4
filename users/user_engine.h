// The iris engine calls of the user store: template extraction for the capture loops and template
// comparison for the registry and the enrolment lists. They are the engine's IrisRecGetFeature
// and IrisRecMatch; tests of this folder may put doubles in their place.
#pragma once

using UserMatchFunc = int (*)(const unsigned char* stored, const unsigned char* probe,
                              float* score);
using UserFeatureFunc = int (*)(const unsigned char* image, unsigned char* feature, int* quality);

// IrisRecMatch(stored, probe, score), or the test's double. Thread-safe.
int UserMatch(const unsigned char* stored, const unsigned char* probe, float* score);

// IrisRecGetFeature(image, feature, quality), or the test's double. Thread-safe.
int UserGetFeature(const unsigned char* image, unsigned char* feature, int* quality);

// Test hooks, never called by the program: replace the engine's function; null restores it.
void UserMatchReplaceForTesting(UserMatchFunc fn);
void UserGetFeatureReplaceForTesting(UserFeatureFunc fn);
