// Storage of the matcher double's table.
#include "test_records.h"

float ScoredMatcher::pair_score[256][256];
int ScoredMatcher::calls = 0;
