// The shared-memory registry of the current login's users, serving every look-up of the running
// program, and the single-instance guard: while one instance runs, its segment exists.
// Every function takes the segment's lock for its whole walk or change; the two verify functions
// hold it across all their template comparisons. Links inside the segment are addresses of the
// creating process, so only that process may use the functions below RUCreateMem.
#pragma once

#include <cstdint>

#include "iris_db_interface.h"

class QTableWidget;

constexpr int USER_MAX_NUM = 1000;
constexpr int USER_DB_SHM_SIZE = 33044056;  // pool header, 1000 nodes, 4000 bytes spare

// Creates the segment and loads the current login's records from the database into it, under
// the segment's lock. 0 created (also when nothing could be loaded); 1 another running instance
// holds the segment; 2 the segment cannot be created. A segment that a crashed instance left
// behind, held by no process, is removed and created anew.
int RUCreateMem();

// True when the last RUCreateMem that created the segment could not read the current login's
// users (no login name, or the database exists but could not be read, for example because another
// program kept it locked past the busy wait): the registry then holds none of them, though the
// database may. False after a read that found all rows, or nothing to read yet.
bool RULoadFailed();

// Appends a copy of the record (the new user comes last). 0 added; -1 for a null record, an
// unattachable segment or a full registry (the record is dropped).
int RUAddUsr(const T_UsrRecord* record);

// Number of records; -1 when the segment cannot be attached.
int RUGetUsrCount();

// Removes the first record of that name. 0 removed; -1 none, a null name or no segment.
int RUDelUsr(const char* user_name);

// True when a record has that name.
bool RUSearchByName(const char* user_name);

// Search: the first record in list order whose left or right template matches the probe's
// (score >= IRIS_MATCH_THRESHOLD, 0.6, taken in double; stored template first). 0 with its name
// copied into name (USER_NAME_SIZE bytes); -1 otherwise, name unchanged.
int RUVerifyIris(const T_UsrRecord* probe, char* name);

// Verification: 0 when a record named user_name matches the probe; -1 otherwise.
int RUVerifyIrisByName(const T_UsrRecord* probe, const char* user_name);

// Removes every record.
void RUClean();

// The name of the index-th record with a non-empty name (from 0, list order), which is the one that
// RuShowInTable puts in row index, into name (USER_NAME_SIZE bytes): 0, or -1 for a negative
// index, a null buffer, no segment or an index past the end (name unchanged).
int RUGetNameByIndex(int32_t index, char* name);

// Fills column 0 of the table, headed "用户名", with the non-empty names in list order, one per
// row from row 0; the row count is left as it is (names beyond it are not shown).
void RuShowInTable(QTableWidget* table);
