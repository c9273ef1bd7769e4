// How the folder's own code reads the test seam (users_testing.h).
#pragma once

#include "users_testing.h"

// The seam in force, or null when no test set one (the program). Thread-safe.
const T_UsersTesting* UsersSeam();
