#pragma once
// The program's one main window: owner of the user's choices, the client information, the
// check answer, the downloaded file, the worker pool with its strand and the TLS context.
// It is also the script object "AppWindow" through which the pages reach native code.
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "engine/value.h"
#include "engine/window.h"
#include "net/url.h"

namespace sciter {

class AppWindow : public window {
public:
    AppWindow();
    ~AppWindow() override;

    int openUi();

    LRESULT on_message(HWINDOW hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SBOOL& handled) override;
    som_passport_t* asset_get_passport() override;

    // Script methods.
    bool isUpdate();
    void setAutorun(bool value);
    void setAutoUpdate(bool value);
    void setSearch(std::wstring name);
    void setRunAfterInstall(bool value);
    bool getAutorun();
    bool getAutoUpdate();
    value getSearchEngines();
    bool getRunAfterInstall();
    void startCheck(value callback);
    void startDownload(value progress, value done);
    void startInstall(value done);
    void quit();

private:
    friend struct AppWindowProbe;  // tests read the state the pages cannot see
    friend struct CheckCoroutine;
    friend struct DownloadCoroutine;
    friend struct InstallCoroutine;
    friend struct EventCoroutine;

    bool checkUpdate(value& answer, boost::asio::yield_context yield);
    bool processUpdate(boost::asio::yield_context& yield);
    void sendEvent(std::string name);
    void postProgress(std::uint64_t total, std::uint64_t downloaded);

    bool autorun;
    bool runAfterInstall;
    value clientInfo;
    std::wstring installerPath;
    std::wstring newVersion;
    std::wstring installerArgs;
    Url downloadUrl;
    value progressCallback;
    boost::asio::thread_pool threadPool;
    boost::asio::executor_work_guard<boost::asio::any_io_executor> workGuard;
    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::ssl::context sslContext;
};

}  // namespace sciter

int uimain(std::function<int()> run);
