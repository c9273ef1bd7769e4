// The store side of a registration: preparing the database directory when the worker starts, and
// saving a new user into the database and the registry together.
#pragma once

#include "iris_db_interface.h"

// When the database directory cannot be opened: creates it with mode 01777 (every login may add
// files, none may remove another's) and an empty database file with mode 0666, whatever the
// file-creation mask. Nothing is done when the directory exists. Reports nothing.
void UserRegPrepareStore();

// True for a name that no one could pick from the user table: null, empty, or white space only
// (any Unicode white space, such as the ideographic space of a Chinese input method). UTF-8, at
// most its first 127 bytes count.
bool UserRegNameIsBlank(const char* name);

// Completes record (whose two template slots are filled) with name (at most 127 bytes are kept)
// and the current login, and stores it: first in the database, then at the end of the registry.
// False, with neither changed, for a blank name, when there is no login name (a line says so), the
// registry is full or cannot be reached, or the database refuses the row (for example a name that
// another login holds).
bool UserRegSaveRecord(T_UsrRecord* record, const char* name);
