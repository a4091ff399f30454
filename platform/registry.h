#pragma once
// Text values of the registry; the view flag picks the 64-bit view over the 32-bit one.
#include <string>

#include "win32/registry.h"

// Throws std::runtime_error "cant read registry" for a missing key or value, an empty text,
// and a text of more than 8190 characters.
std::wstring readRegString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, bool view64);
// Creates the key when needed; true when the value was stored.
bool writeRegString(HKEY root, const wchar_t* subkey, const wchar_t* valueName, const std::wstring& value,
                    bool view64);
// The browser's updater, from the machine's registry.
std::wstring updaterPath();
