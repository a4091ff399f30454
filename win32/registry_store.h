#pragma once
// Where each root's registry file lives, and reading and replacing it safely.
#include <filesystem>
#include <functional>

#include "win32/registry_format.h"

namespace win32::reg {

enum class Root { currentUser, localMachine };

// $XDG_CONFIG_HOME (else ~/.config) for the user, the first entry of $XDG_CONFIG_DIRS
// (else /etc/xdg) for the machine; read on every call so tests can move them.
std::filesystem::path hiveFile(Root root);

// A missing or damaged file reads as an empty hive.
Hive load(Root root);

// Runs change on the current contents and replaces the file atomically, under a lock so
// concurrent writers keep each other's values. A damaged file is moved aside first.
// Returns a Windows error code.
DWORD update(Root root, const std::function<void(Hive&)>& change);

}  // namespace win32::reg
