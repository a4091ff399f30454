#include <sys/utsname.h>

#include <string_view>

#include "win32/process.h"

HANDLE GetCurrentProcess()
{
    return INVALID_HANDLE_VALUE;  // Windows' pseudo handle is the same -1
}

BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process)
{
    if (!hProcess || !Wow64Process) {
        SetLastError(hProcess ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    utsname name{};
    if (uname(&name) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A 32-bit program runs under WOW64 exactly when the system itself is 64-bit.
    const std::string_view machine = name.machine;
    *Wow64Process = machine.ends_with("64") || machine == "s390x" || machine == "ppc64le" ? TRUE : FALSE;
    return TRUE;
}
