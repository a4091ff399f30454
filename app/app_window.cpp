#include "app/app_window.h"

#include <stdexcept>

#include "install/client_info.h"
#include "install/constants.h"
#include "net/https.h"
#include "win32/files.h"
#include "win32/mutex.h"
#include "win32/windowing.h"

namespace sciter {

AppWindow::AppWindow()
    : window(SW_TITLEBAR | SW_CONTROLS | SW_MAIN),
      autorun(false),
      runAfterInstall(true),
      clientInfo(buildClientInfo()),
      threadPool(2),
      workGuard(boost::asio::any_io_executor(threadPool.get_executor())),
      strand(boost::asio::any_io_executor(threadPool.get_executor())),
      sslContext(boost::asio::ssl::context::tlsv12_client)
{
    if (!get_hwnd())
        throw std::runtime_error("cant create window");
    bind();
    SciterSetOption(get_hwnd(), SCITER_SET_SCRIPT_RUNTIME_FEATURES,
                    ALLOW_FILE_IO | ALLOW_SOCKET_IO | ALLOW_EVAL | ALLOW_SYSINFO);
    if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101))) {
        SendMessageW(get_hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(get_hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    ShowWindow(get_hwnd(), SW_HIDE);
    loadRootCertificates(sslContext);
}

AppWindow::~AppWindow()
{
    workGuard.reset();
    threadPool.stop();
    threadPool.join();
}

int AppWindow::openUi()
{
    // Never released: the mutex marks this instance until the process ends.
    CreateMutexW(nullptr, TRUE, L"Tavrena Browser Updater");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND other = FindWindowW(L"H-SMILE-FRAME", nullptr))
            ShowWindow(other, SW_SHOWNORMAL);
    } else if (load(u"this://app/index.htm")) {
        return 0;
    }
    PostMessageW(get_hwnd(), WM_CLOSE, 0, 0);
    return 1;
}

LRESULT AppWindow::on_message(HWINDOW, UINT msg, WPARAM wParam, LPARAM lParam, SBOOL& handled)
{
    if (msg != kProgressMessage)
        return 0;
    if (progressCallback.type() == T_OBJECT) {
        // Both parameters carry the whole 64-bit counts, so sizes of 2 GiB and more arrive true.
        value total = value::big_int(static_cast<INT64>(wParam));
        value downloaded = value::big_int(static_cast<INT64>(static_cast<WPARAM>(lParam)));
        const VALUE args[] = {total, downloaded};
        value self;
        value result;
        ValueInvoke(&progressCallback, &self, 2, args, &result, nullptr);
    }
    handled = TRUE;
    return 0;
}

}  // namespace sciter
