#pragma once
// What the download, installation and whole-road tests share: installer doubles signed under a
// code-signing root of their own, a loopback update service that answers the check and records
// the usage events, a loopback download host, and the window, trusting both roots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/url.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/signing.h"
#include "tests/support/tls_server.h"
#include "win32/files.h"

namespace testsupport {

namespace fs = std::filesystem;

inline std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The installer doubles, made once per test program and kept in memory (the first test's
// scratch folder goes with that test): each one, run, writes its arguments one a line to
// "<its path>.args" and exits with its code.
struct InstallerImages {
    std::string rootPem;     // the code-signing root, to be trusted
    std::string good;        // signed, exits with 0
    std::string failing;     // signed, exits with 1
    std::string unsignedPe;  // no signature, exits with 0
    std::string tampered;    // good, with a byte of its code changed after signing

    static const InstallerImages& get()
    {
        static const InstallerImages images;
        return images;
    }

private:
    InstallerImages()
    {
        ScratchDir dir;
        CodeSigningPki pki{dir.path()};
        rootPem = fileText(pki.rootBundle);
        good = signedDouble(dir, pki, 0);
        failing = signedDouble(dir, pki, 1);
        unsignedPe = bytesOf(makePe(shape(0)));
        std::vector<std::uint8_t> bytes(good.begin(), good.end());
        bytes.at(peOffsets(bytes).firstSection + 16) ^= 0xff;
        tampered = bytesOf(bytes);
    }

    static PeShape shape(int exitCode)
    {
        PeShape s;
        s.dosLine = recordingDosLine(exitCode);
        return s;
    }

    static std::string signedDouble(const ScratchDir& dir, const CodeSigningPki& pki, int exitCode)
    {
        const fs::path in = dir / ("double" + std::to_string(exitCode) + ".exe");
        const fs::path out = dir / ("signed" + std::to_string(exitCode) + ".exe");
        writeBytes(in, makePe(shape(exitCode)));
        signPe(in, out, pki.good);
        return bytesOf(readBytes(out));
    }
};

// The page's functions and what they received.
struct PageCalls {
    std::vector<PageCall> progress;
    std::vector<PageCall> done;
};

class RoadFixture : public AppWindowFixture {
protected:
    const InstallerImages& images = InstallerImages::get();
    ScopedEnv trusted{"SSL_CERT_FILE", trustedBundle()};
    TlsServer service{{pki.server.certPem(), pki.server.keyPem()}};
    TlsServer host{{pki.server.certPem(), pki.server.keyPem()}};
    // The body of the service's answer to the check.
    std::string checkAnswer;

    void SetUp() override
    {
        AppWindowFixture::SetUp();
        checkAnswer = R"({"url":")" + downloadUrl("/files/tavrena_setup.exe") +
                      R"(","args":"--silent --channel=stable","version":"120.0.1","device_id":"dev-42"})";
        service.setHandler([this](const RecordedRequest& request) {
            ScriptedResponse answer;
            if (request.target == "/api/v1/install") {
                answer.fields = {{"Content-Type", "application/json"}};
                answer.body = checkAnswer;
            }
            return answer;
        });
        setUpdateEndpointsForTest({{"127.0.0.1", "/api/v1/install", service.portText(), "/api/v1/event"}});
    }

    void TearDown() override
    {
        AppWindowFixture::TearDown();
        win32::testing::setModuleFileName(std::nullopt);
    }

    std::string trustedBundle()
    {
        const fs::path bundle = dir / "trusted.pem";
        writeFile(bundle, fileText(pki.caBundle) + images.rootPem);
        return bundle.string();
    }

    std::string downloadUrl(const std::string& target) const
    {
        return "https://localhost:" + host.portText() + target;
    }

    void setDownloadUrl(const std::string& url)
    {
        probe().onStrand([&] { probe().downloadUrl() = parseUrl(url); });
    }

    // Usage events that reached the service, in order of arrival.
    std::vector<std::string> events() const
    {
        std::vector<std::string> names;
        for (const RecordedRequest& request : service.requests()) {
            if (request.target != "/api/v1/event")
                continue;
            const sciter::value body = sciter::value::from_string(engine::utf8ToUtf16(request.body), CVT_JSON_LITERAL);
            names.push_back(engine::utf16ToUtf8(body.get_item("events").get_item(0).get_item("event").get_chars()));
        }
        return names;
    }

    // Waits for n events, then a little longer so that one too many would show.
    std::vector<std::string> eventsAfter(std::size_t n)
    {
        waitFor([&] { return events().size() >= n; }, std::chrono::seconds(10));
        waitFor([] { return false; }, std::chrono::milliseconds(100));
        return events();
    }

    // Reports run side by side, so only the order between groups is fixed: the events of one
    // group (one attempt, one step) may arrive in any order.
    void expectEventGroups(const std::vector<std::vector<std::string>>& groups)
    {
        std::size_t total = 0;
        for (const auto& group : groups)
            total += group.size();
        const std::vector<std::string> got = eventsAfter(total);
        ASSERT_EQ(got.size(), total) << ::testing::PrintToString(got);
        auto at = got.begin();
        for (const auto& group : groups) {
            std::vector<std::string> part(at, at + static_cast<std::ptrdiff_t>(group.size()));
            std::vector<std::string> expected = group;
            std::sort(part.begin(), part.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(part, expected) << ::testing::PrintToString(got);
            at += static_cast<std::ptrdiff_t>(group.size());
        }
    }

    sciter::value startDownload(PageCalls& calls)
    {
        return call("startDownload", {recorder(calls.progress), recorder(calls.done)});
    }

    // The page's completion function's one argument, once it came.
    std::optional<bool> outcome(const std::vector<PageCall>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        if (!waitFor([&] { return !done.empty(); }, limit))
            return std::nullopt;
        EXPECT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].thread, uiThread);
        if (done[0].args.size() != 1 || !done[0].args[0].is_bool())
            return std::nullopt;
        return done[0].args[0].get<bool>();
    }

    // The temporary files the program made, in the order they were last written.
    std::vector<fs::path> tempFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir / "tmp")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("tqu", 0) == 0 && entry.path().extension() == ".tmp")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            return fs::last_write_time(a) < fs::last_write_time(b);
        });
        return files;
    }

    // A value as the registry holds it; nullopt when it is missing (an empty text is not).
    static std::optional<std::wstring> registryText(HKEY root, const wchar_t* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, L"Software\\Tavrena Browser", 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<wchar_t> buffer(8192, L'\0');
        DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer.data());
    }

    static sciter::value storedInstallInfo()
    {
        const auto text = registryText(HKEY_CURRENT_USER, L"install_info");
        if (!text)
            return {};
        return sciter::value::from_string(engine::toUtf16(*text), CVT_JSON_LITERAL);
    }

    // A runnable program at path (in a folder with a blank in its name) that records its arguments.
    fs::path writeDouble(const std::string& name, int exitCode)
    {
        fs::create_directories(dir / "programs dir");
        const fs::path path = dir / "programs dir" / name;
        PeShape shape;
        shape.dosLine = recordingDosLine(exitCode);
        writeBytes(path, makePe(shape));
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // The browser's updater double, with its path in the machine's registry.
    fs::path installUpdater(int exitCode)
    {
        const fs::path path = writeDouble("updater.exe", exitCode);
        EXPECT_TRUE(writeRegString(HKEY_LOCAL_MACHINE, L"Software\\Tavrena Browser", L"updater_path",
                                   path.wstring(), false));
        return path;
    }

    // The arguments a double received, one a line; nullopt when it never ran.
    static std::optional<std::vector<std::string>> argsSeen(const fs::path& program)
    {
        const fs::path file = program.string() + ".args";
        if (!fs::exists(file))
            return std::nullopt;
        std::vector<std::string> lines;
        std::istringstream in(fileText(file));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

}  // namespace testsupport
