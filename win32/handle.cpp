#include "win32/handle.h"

#include <unistd.h>

namespace win32 {

FileObject::~FileObject()
{
    if (fd >= 0)
        ::close(fd);
}

int fileDescriptor(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return -1;
    auto* file = dynamic_cast<FileObject*>(h);
    return file ? file->fd : -1;
}

}  // namespace win32

BOOL CloseHandle(HANDLE hObject)
{
    // INVALID_HANDLE_VALUE is also the current process's pseudo handle: closing it does nothing.
    if (hObject == INVALID_HANDLE_VALUE)
        return TRUE;
    if (hObject == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete hObject;
    return TRUE;
}
