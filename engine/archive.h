#pragma once
// The engine's resource archive: a packed set of named items (the pages and their assets),
// read in place from one block of bytes.
#include "engine/value.h"
#include "win32/types.h"

struct HSARCHIVE__;
using HSARCHIVE = HSARCHIVE__*;

// Null when the bytes are not a well-formed archive. The bytes are not copied: they must
// outlive the handle (in the program they are read-only data of the image).
HSARCHIVE SciterOpenArchive(const BYTE* archiveData, UINT archiveDataLength);

// The item named path (exact, case-sensitive, e.g. u"build/bundle.js"). Compressed items are
// unpacked on first use and kept, so *pdata stays valid until the archive is closed.
// An item of no bytes is found with *pdataLength 0; the caller decides what that means.
BOOL SciterGetArchiveItem(HSARCHIVE harc, LPCWSTR16 path, const BYTE** pdata, UINT* pdataLength);

BOOL SciterCloseArchive(HSARCHIVE harc);
