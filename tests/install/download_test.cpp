// The download as the page starts it: attempts and their files, usage events, the request on
// the wire, progress reports and what the installation may run afterwards.
#include "tests/install/road_fixture.h"

namespace {

using namespace testsupport;
using sciter::value;
using Clock = std::chrono::steady_clock;

class DownloadTest : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        createWindow();
        setDownloadUrl(downloadUrl("/files/tavrena_setup.exe"));
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> seen;
        for (const RecordedRequest& request : host.requests())
            seen.push_back(request.target);
        return seen;
    }
};

INT64 total(const PageCall& call) { return call.args.at(0).get<INT64>(); }
INT64 downloaded(const PageCall& call) { return call.args.at(1).get<INT64>(); }

TEST_F(DownloadTest, SucceedsAtTheThirdAttemptAndLeavesEveryFile)
{
    ScriptedResponse moved = scripted(302);
    moved.fields = {{"Location", downloadUrl("/elsewhere.exe")}};
    host.enqueue(scripted(500, "broken"));
    host.enqueue(moved);
    host.enqueue(scripted(200, images.good));

    PageCalls page;
    const auto started = Clock::now();
    EXPECT_TRUE(startDownload(page).is_undefined());
    ASSERT_EQ(outcome(page.done), true);
    EXPECT_GE(Clock::now() - started, timebase::scaled(std::chrono::seconds(5 + 10)));

    expectEventGroups({{"download_failed"}, {"download_failed"}, {"download", "verify"}});
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.raw, "GET /files/tavrena_setup.exe HTTP/1.1\r\nHost: localhost\r\n\r\n");

    const auto files = tempFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::file_size(files[0]), 0u);
    EXPECT_EQ(fs::file_size(files[1]), 0u);
    EXPECT_EQ(fileText(files[2]), images.good);
    EXPECT_EQ(fs::path(probe().installerPath()), files[2]);

    ASSERT_FALSE(page.progress.empty());
    for (const PageCall& report : page.progress) {
        EXPECT_EQ(report.thread, uiThread);
        EXPECT_TRUE(report.args.at(0).is_big_int());
        EXPECT_EQ(total(report), static_cast<INT64>(images.good.size()));
    }
    EXPECT_EQ(downloaded(page.progress.back()), static_cast<INT64>(images.good.size()));
}

struct FirstAttempt {
    const char* name;
    std::function<ScriptedResponse(const InstallerImages&)> response;
    std::vector<std::string> events;          // of the first attempt
    std::function<std::string(const InstallerImages&)> stored;  // what its file holds
};

void PrintTo(const FirstAttempt& c, std::ostream* os) { *os << c.name; }

class FirstAttemptTest : public DownloadTest, public ::testing::WithParamInterface<FirstAttempt> {};

// The first attempt meets the case, the second a good file (unless the first already succeeded).
TEST_P(FirstAttemptTest, ReportsAndKeepsItsFile)
{
    const FirstAttempt& c = GetParam();
    host.enqueue(c.response(images));
    host.enqueue(scripted(200, images.good));
    const bool firstSucceeds = std::count(c.events.begin(), c.events.end(), "verify") > 0;

    PageCalls page;
    startDownload(page);
    ASSERT_EQ(outcome(page.done), true);
    if (firstSucceeds)
        expectEventGroups({c.events});
    else
        expectEventGroups({c.events, {"download", "verify"}});

    // Nothing but the download's own address is ever asked for.
    EXPECT_EQ(targets(), std::vector<std::string>(firstSucceeds ? 1 : 2, "/files/tavrena_setup.exe"));
    const auto files = tempFiles();
    ASSERT_EQ(files.size(), firstSucceeds ? 1u : 2u);
    EXPECT_TRUE(fileText(files[0]) == c.stored(images)) << fs::file_size(files[0]) << " bytes stored";
    EXPECT_EQ(fs::path(probe().installerPath()), files.back());
}

ScriptedResponse withEnd(ScriptedResponse r, ScriptedResponse::End end)
{
    r.end = end;
    return r;
}

const auto nothing = [](const InstallerImages&) { return std::string(); };
const auto goodFile = [](const InstallerImages& i) { return i.good; };

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FirstAttemptTest,
    ::testing::Values(
        FirstAttempt{"status_500", [](auto&) { return scripted(500, "oops"); }, {"download_failed"}, nothing},
        FirstAttempt{"status_404", [](auto&) { return scripted(404, "gone"); }, {"download_failed"}, nothing},
        FirstAttempt{"redirect_not_followed",
                     [](auto&) {
                         ScriptedResponse r = scripted(302);
                         r.fields = {{"Location", "https://localhost/elsewhere.exe"}};
                         return r;
                     },
                     {"download_failed"}, nothing},
        FirstAttempt{"no_answer_within_the_limit",
                     [](auto&) {
                         ScriptedResponse r;
                         r.neverAnswer = true;
                         return r;
                     },
                     {"download_failed"}, nothing},
        FirstAttempt{"connection_cut_mid_body",
                     [](const InstallerImages& i) {
                         ScriptedResponse r = scripted(200, i.good.substr(0, 1000));
                         r.fields = {{"Content-Length", std::to_string(i.good.size())}};
                         return withEnd(r, ScriptedResponse::End::CloseWithoutNotify);
                     },
                     {"download_failed"}, [](const InstallerImages& i) { return i.good.substr(0, 1000); }},
        FirstAttempt{"close_notification_never_answered",
                     [](const InstallerImages& i) {
                         return withEnd(scripted(200, i.good), ScriptedResponse::End::IgnoreCloseNotify);
                     },
                     {"download_failed"}, goodFile},
        FirstAttempt{"closed_without_close_notification",
                     [](const InstallerImages& i) {
                         return withEnd(scripted(200, i.good), ScriptedResponse::End::CloseWithoutNotify);
                     },
                     {"download", "verify"}, goodFile},
        FirstAttempt{"partial_content_206", [](const InstallerImages& i) { return scripted(206, i.good); },
                     {"download", "verify"}, goodFile},
        FirstAttempt{"unsigned_file", [](const InstallerImages& i) { return scripted(200, i.unsignedPe); },
                     {"download", "verify_failed"}, [](const InstallerImages& i) { return i.unsignedPe; }},
        FirstAttempt{"changed_after_signing",
                     [](const InstallerImages& i) { return scripted(200, i.tampered); },
                     {"download", "verify_failed"}, [](const InstallerImages& i) { return i.tampered; }},
        FirstAttempt{"no_content_204", [](auto&) { return scripted(204); }, {"download", "verify_failed"},
                     nothing},
        FirstAttempt{"empty_body", [](auto&) { return scripted(200); }, {"download", "verify_failed"},
                     nothing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, WithoutASizeEveryReportCarriesATotalOfOne)
{
    for (const auto length : {ScriptedResponse::Length::Chunked, ScriptedResponse::Length::UntilClose}) {
        ScriptedResponse r = scripted(200, images.good);
        r.length = length;
        r.pieceSize = 1000;
        host.enqueue(r);
        PageCalls page;
        startDownload(page);
        ASSERT_EQ(outcome(page.done), true);
        ASSERT_FALSE(page.progress.empty());
        for (const PageCall& report : page.progress)
            EXPECT_EQ(total(report), 1);
        // The count is of what reached the parser, chunk framing included.
        EXPECT_GE(downloaded(page.progress.back()), static_cast<INT64>(images.good.size()));
        EXPECT_EQ(fileText(probe().installerPath()), images.good);
    }
}

// The page sees sizes past 4 GiB as they are, and a retried attempt counting from zero again.
TEST_F(DownloadTest, ReportsTrueSizesBeyondThirtyTwoBitsAndRestartsItsCount)
{
    constexpr INT64 announced = INT64(5) << 30;
    ScriptedResponse huge;
    huge.fields = {{"Content-Length", std::to_string(announced)}};
    huge.generatedSize = 56u << 20;  // past the first whole percent of 5 GiB, then the line drops
    huge.end = ScriptedResponse::End::CloseWithoutNotify;
    host.enqueue(huge);
    host.enqueue(scripted(200, images.good));

    PageCalls page;
    startDownload(page);
    ASSERT_EQ(outcome(page.done), true);
    expectEventGroups({{"download_failed"}, {"download", "verify"}});

    ASSERT_GE(page.progress.size(), 2u);
    const PageCall& first = page.progress.front();
    EXPECT_EQ(total(first), announced);
    EXPECT_GE(downloaded(first), announced / 100);
    EXPECT_LE(downloaded(first), INT64(56) << 20);
    const PageCall& last = page.progress.back();
    EXPECT_EQ(total(last), static_cast<INT64>(images.good.size()));
    EXPECT_EQ(downloaded(last), static_cast<INT64>(images.good.size()));
}

TEST_F(DownloadTest, AddressFormsAndTheHostField)
{
    const std::string port = host.portText();
    const std::vector<std::tuple<std::string, std::string>> cases = {
        {"https://localhost:" + port + "/files/a.exe?lang=de", "GET /files/a.exe?lang=de HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        // The scheme only chooses a default port: the connection is TLS all the same.
        {"http://localhost:" + port + "/b.exe", "GET /b.exe HTTP/1.1\r\nHost: localhost\r\n\r\n"},
        {"https://127.0.0.1:" + port + "/c.exe", "GET /c.exe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const auto& [url, request] : cases) {
        setDownloadUrl(url);
        host.enqueue(scripted(200, images.good));
        PageCalls page;
        startDownload(page);
        EXPECT_EQ(outcome(page.done), true) << url;
        ASSERT_FALSE(host.requests().empty());
        EXPECT_EQ(host.requests().back().raw, request);
    }
}

TEST_F(DownloadTest, WithoutAnAddressEveryAttemptFails)
{
    probe().onStrand([&] { probe().downloadUrl() = Url{}; });
    PageCalls page;
    const auto started = Clock::now();
    startDownload(page);
    ASSERT_EQ(outcome(page.done), false);
    EXPECT_GE(Clock::now() - started, timebase::scaled(std::chrono::seconds(5 + 10 + 15 + 20 + 25 + 30)));
    expectEventGroups(std::vector<std::vector<std::string>>(6, {"download_failed"}));
    const auto files = tempFiles();
    ASSERT_EQ(files.size(), 6u);
    for (const fs::path& file : files)
        EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_TRUE(page.progress.empty());
    EXPECT_EQ(host.connections(), 0u);
}

TEST_F(DownloadTest, UnusableTemporaryFolderEndsAtOnceWithoutEvents)
{
    ScopedEnv missing{"TMPDIR", (dir / "no such folder").string()};
    PageCalls page;
    startDownload(page);
    ASSERT_EQ(outcome(page.done), false);
    EXPECT_TRUE(eventsAfter(0).empty());
    EXPECT_EQ(host.connections(), 0u);
}

// The installation runs installerPath; it may only ever name a file whose signature was found valid.
TEST_F(DownloadTest, InstallationNeverRunsAFileThatFailedOrWasNotChecked)
{
    host.enqueue(scripted(200, images.good));
    PageCalls first;
    startDownload(first);
    ASSERT_EQ(outcome(first.done), true);
    const fs::path verified = probe().installerPath();

    // A later download that fails forgets the earlier file.
    {
        ScopedEnv missing{"TMPDIR", (dir / "no such folder").string()};
        PageCalls second;
        startDownload(second);
        ASSERT_EQ(outcome(second.done), false);
    }
    EXPECT_TRUE(probe().installerPath().empty());

    // Nor, between attempts, the file whose signature just failed. The waits are made longer
    // here so that the page's call surely falls into the first one.
    timebase::setScale(0.1);
    host.enqueue(scripted(200, images.unsignedPe));
    host.enqueue(scripted(200, images.good));
    PageCalls third;
    startDownload(third);
    ASSERT_TRUE(waitFor([&] {
        const auto seen = events();
        return std::count(seen.begin(), seen.end(), "verify_failed") > 0;
    }));
    std::vector<PageCall> installed;
    call("startInstall", {recorder(installed)});
    ASSERT_EQ(outcome(installed), false);
    EXPECT_EQ(outcome(third.done), true);
    timebase::setScale(kTimeScale);

    EXPECT_FALSE(argsSeen(verified));
    for (const fs::path& file : tempFiles())
        EXPECT_FALSE(argsSeen(file)) << file;
    const auto seen = eventsAfter(2 + 1 + 4);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "execute_failed"), 1) << ::testing::PrintToString(seen);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "execute"), 0) << ::testing::PrintToString(seen);
}

}  // namespace
