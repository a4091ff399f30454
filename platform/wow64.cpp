#include "platform/wow64.h"

#include <stdexcept>

#include "win32/process.h"

bool isWow64()
{
    static const bool answer = [] {
        BOOL wow64 = FALSE;
        if (!IsWow64Process(GetCurrentProcess(), &wow64))
            throw std::runtime_error("cant get platform type");
        return wow64 == TRUE;
    }();
    return answer;
}
