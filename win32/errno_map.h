#pragma once
#include "win32/types.h"

namespace win32 {

// The Windows error code closest to a POSIX errno.
DWORD fromErrno(int error);

}  // namespace win32
