#pragma once
// Named mutexes of the user's log-on session. The name is a lock file in the user's runtime
// folder; whoever holds its lock owns the mutex until the handle is closed or the process ends.
#include "win32/handle.h"
#include "win32/types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// A handle in every case but a name that cannot be made into a lock file (then null).
// GetLastError: ERROR_ALREADY_EXISTS when another handle (this or another process) has the mutex,
// ERROR_SUCCESS when this call created it. An unnamed mutex is private and always new.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
