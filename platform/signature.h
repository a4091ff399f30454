#pragma once
#include <string>

// True when the file's Authenticode signature is trusted; no window, no revocation checks.
bool verifyFileSignature(const std::wstring& path);
