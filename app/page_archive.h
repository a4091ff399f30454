#pragma once
// The packed pages, compiled into the program as read-only data.
#include "win32/types.h"

extern "C" const unsigned char tavrena_page_archive[];
extern "C" const unsigned int tavrena_page_archive_size;

inline const BYTE* pageArchiveData() { return tavrena_page_archive; }
inline UINT pageArchiveSize() { return tavrena_page_archive_size; }
