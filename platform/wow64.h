#pragma once

// Whether this 32-bit program runs on 64-bit Windows; asked once per process.
// Throws "cant get platform type" (and asks again on the next call).
bool isWow64();
