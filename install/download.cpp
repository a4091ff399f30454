// The download: fetch the browser's installer into a new temporary file, with progress, and
// check its signature; up to six attempts.
#include <limits>

#include <boost/beast/http.hpp>

#include "app/app_window.h"
#include "install/coroutine.h"
#include "net/https.h"
#include "platform/paths.h"
#include "platform/signature.h"
#include "win32/file_win32.h"
#include "win32/files.h"
#include "win32/windowing.h"

namespace sciter {

namespace http = boost::beast::http;
using FileBody = http::basic_file_body<win32::file_win32>;

struct DownloadCoroutine {
    AppWindow* window;
    value progress;
    value done;

    void operator()(boost::asio::yield_context yield);
};

namespace {

void openBodyFile(http::response_parser<FileBody>& parser, const std::wstring& path, boost::system::error_code& ec)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ec.assign(static_cast<int>(GetLastError()), boost::system::system_category());
        return;
    }
    win32::file_win32 file;
    file.native_handle(handle);
    parser.get().body().reset(std::move(file), ec);
}

}  // namespace

void AppWindow::startDownload(value progress, value done)
{
    spawnCoroutine(strand, DownloadCoroutine{this, std::move(progress), std::move(done)});
}

void DownloadCoroutine::operator()(boost::asio::yield_context yield)
{
    bool ok = false;
    try {
        window->progressCallback = progress;
        ok = window->processUpdate(yield);
    } catch (const std::exception&) {
        ok = false;
    }
    done.call({value(ok)});
}

bool AppWindow::processUpdate(boost::asio::yield_context& yield)
{
    http::request<http::string_body> request{http::verb::get, downloadUrl.target, 11};
    request.set(http::field::host, downloadUrl.host);
    const ProgressFunction progress = [this](std::uint64_t total, std::uint64_t downloaded) {
        postProgress(total, downloaded);
    };

    // The installation runs installerPath, which may start while this coroutine is suspended:
    // it names a file only once that file's signature was found valid.
    installerPath.clear();
    boost::system::error_code ec;
    for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
        {
            http::response_parser<FileBody> parser;
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            const std::wstring path = newTempFilePath();
            openBodyFile(parser, path, ec);
            if (!ec) {
                HttpsStream stream(boost::asio::any_io_executor(strand), sslContext);
                bool received = false;
                if (connectStream(downloadUrl.host, downloadUrl.port, stream, yield)) {
                    boost::beast::get_lowest_layer(stream).expires_after(timebase::scaled(networkTimeLimit));
                    http::async_write(stream, request, yield[ec]);
                    received = !ec && readResponse(stream, parser, progress, yield);
                }
                if (!received) {
                    sendEvent("download_failed");
                } else {
                    boost::system::error_code closeError;
                    parser.get().body().file().close(closeError);
                    sendEvent("download");
                    if (verifyFileSignature(path)) {
                        sendEvent("verify");
                        installerPath = path;
                        return true;
                    }
                    sendEvent("verify_failed");
                }
            }
        }
        boost::system::error_code waitError;
        sleepFor(threadPool.get_executor(), kRetryStep.count() * attempt, waitError, yield);
    }
    return false;
}

void AppWindow::postProgress(std::uint64_t total, std::uint64_t downloaded)
{
    // This build's message parameters are 64 bits wide: the counts travel whole.
    PostMessageW(get_hwnd(), kProgressMessage, static_cast<WPARAM>(total), static_cast<LPARAM>(downloaded));
}

}  // namespace sciter
