#pragma once
#include <string>

#include "win32/types.h"

// Runs "<path>" <args> and waits for its end; exitCode receives its exit code.
// False, with exitCode untouched, when the process cannot be created.
bool runProcess(const std::wstring& path, const std::wstring& args, DWORD& exitCode);
