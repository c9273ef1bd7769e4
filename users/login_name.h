// Who runs the program, for the login column of the user store: the desktop login name, or where
// there is none (a program started from a launcher, a service, a container) the account name of
// the effective user.
#pragma once

// Copies into name (USER_NAME_SIZE bytes) the first of login and account that is non-null,
// non-empty and fits with its NUL. 0 on success; -1 when neither does (name is then "").
int LoginNameChoose(const char* login, const char* account, char* name);

// LoginNameChoose over getlogin_r's answer and the account name of geteuid() (getpwuid_r); the
// account is looked up only when getlogin_r gives no name. Thread-safe.
int LoginNameOfProcess(char* name);
