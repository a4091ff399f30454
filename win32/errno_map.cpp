#include "win32/errno_map.h"

#include <cerrno>

namespace win32 {

DWORD fromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ETXTBSY:  // a program still open for writing: Windows says the file is in use
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    default: return 29;       // ERROR_WRITE_FAULT
    }
}

}  // namespace win32
