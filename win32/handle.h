#pragma once
// Kernel objects behind a HANDLE: each kind derives from HANDLE__ and CloseHandle deletes it.
#include "win32/types.h"

struct HANDLE__ {
    virtual ~HANDLE__() = default;
};

namespace win32 {

// A file opened by CreateFileW.
struct FileObject : HANDLE__ {
    explicit FileObject(int descriptor) : fd(descriptor) {}
    ~FileObject() override;
    int fd;
};

// The descriptor behind a file handle, or -1 for anything else.
int fileDescriptor(HANDLE h);

}  // namespace win32

// Pseudo handles (GetCurrentProcess) and INVALID_HANDLE_VALUE close as a no-op / fail, as on Windows.
BOOL CloseHandle(HANDLE hObject);

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
