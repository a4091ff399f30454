#include "platform/process.h"

#include <boost/format.hpp>
#include <vector>

#include "win32/process.h"

bool runProcess(const std::wstring& path, const std::wstring& args, DWORD& exitCode)
{
    // A quote inside the path would end the program's name early and start another program.
    if (path.find(L'"') != std::wstring::npos)
        return false;
    const std::wstring line = (boost::wformat(L"\"%s\" %s") % path % args).str();
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return true;
}
