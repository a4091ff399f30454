// The installation: run the browser's installer and its updater, then store the client information.
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "app/app_window.h"
#include "install/coroutine.h"
#include "install/unix_time.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace sciter {

struct InstallCoroutine {
    AppWindow* window;
    value done;

    void operator()(boost::asio::yield_context yield);
};

namespace {

// The part of the program's file name after its first "_" tells where the download came from.
void saveReferer()
{
    const std::wstring stem = std::filesystem::path(modulePath()).stem().wstring();
    const auto underscore = stem.find(L'_');
    if (underscore == std::wstring::npos)
        return;
    writeRegString(HKEY_CURRENT_USER, kRegistryKey, L"referer", stem.substr(underscore + 1), false);
}

// A 32-bit integer while the time fits one; past 2038 the true count as a big integer.
value unixTimeValue()
{
    const std::uint32_t now = unixTimeNow();
    if (now <= static_cast<std::uint32_t>(std::numeric_limits<INT>::max()))
        return value(static_cast<int>(now));
    return value::big_int(now);
}

}  // namespace

void AppWindow::startInstall(value done)
{
    spawnCoroutine(strand, InstallCoroutine{this, std::move(done)});
}

void InstallCoroutine::operator()(boost::asio::yield_context)
{
    AppWindow& w = *window;
    bool ok = false;
    try {
        saveReferer();
        if (!w.runAfterInstall)
            w.installerArgs += L" --do-not-launch-chrome";
        if (w.autorun)
            w.installerArgs += L" --enable-autorun";
        DWORD exitCode = 0;
        if (!runProcess(w.installerPath, w.installerArgs, exitCode) || exitCode != 0) {
            w.sendEvent("execute_failed");
            throw std::runtime_error("execute_failed");
        }
        w.sendEvent("execute");
        const std::wstring updater = updaterPath();
        const bool updated = runProcess(updater, L"--install", exitCode) && exitCode == 0;
        w.sendEvent(updated ? "execute_updater_install" : "execute_updater_install_failed");
        if (w.clientInfo.get_item("install_ts").is_undefined())
            w.clientInfo.set_item("install_ts", unixTimeValue());
        if (!writeRegString(HKEY_CURRENT_USER, kRegistryKey, L"install_info", w.clientInfo.to_wstring(), false))
            throw std::runtime_error("cant setup registry vars");
        ok = true;
    } catch (const std::exception&) {
        ok = false;
    }
    done.call({value(ok)});
}

}  // namespace sciter
