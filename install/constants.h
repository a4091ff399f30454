#pragma once
// The installer's fixed names, versions and time limits, in one place.
#include <chrono>

inline constexpr const wchar_t* kRegistryKey = L"Software\\Tavrena Browser";
inline constexpr const wchar_t* kUpdaterVersion = L"1.0.0.5";

// Usage-event, check, download and install coroutines.
inline constexpr std::size_t kCoroutineStackSize = 64 * 1024;
inline constexpr int kCheckAttempts = 5;
inline constexpr int kDownloadAttempts = 6;
inline constexpr std::chrono::seconds kRetryStep{5};   // wait 5 x attempt seconds after a failure

// Window message that carries download progress to the page.
inline constexpr unsigned kProgressMessage = 0x400 + 1001;   // WM_USER + 1001 = 2025
