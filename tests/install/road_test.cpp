// The whole road as the installation page walks it: the check against the update service, the
// download with its progress, the signature check and the installation; and the roads that end
// on the error page.
#include "tests/install/road_fixture.h"

namespace {

using namespace testsupport;
using sciter::value;
using Lines = std::vector<std::string>;

class RoadTest : public RoadFixture {
protected:
    fs::path updater;
    // startCheck's recorder; a usable call has two arguments, whether to install and the version
    // found.
    std::vector<PageCall> checked;
    PageCalls download;
    std::vector<PageCall> installed;

    void SetUp() override
    {
        RoadFixture::SetUp();
        // The module name supplies the "referer" "setup_partner-7"; it and the updater are in
        // place before createWindow so the window starts with both.
        win32::testing::setModuleFileName(L"/opt/tavrena/tavrena_setup_partner-7.exe");
        updater = installUpdater(0);
        createWindow();
    }

    // The options page's choices, then the check; true when it found something to install.
    bool check(bool runAfterInstall = true, bool autorun = false)
    {
        call("setAutorun", {value(autorun)});
        call("setRunAfterInstall", {value(runAfterInstall)});
        call("startCheck", {recorder(checked)});
        // Waits for the page's answer to the check before reading it.
        EXPECT_TRUE(waitFor([&] { return !checked.empty(); }));
        // Anything other than one call with two arguments counts as finding nothing.
        if (checked.size() != 1 || checked[0].args.size() != 2)
            return false;
        // The version comes from the fixture's check answer.
        EXPECT_EQ(engine::utf16ToUtf8(checked[0].args[1].get_chars()), "120.0.1");
        // Falls back to false when the first argument is not a bool.
        return checked[0].args[0].get<bool>(false);
    }

    std::optional<bool> fetch()
    {
        startDownload(download);
        return outcome(download.done);
    }

    std::optional<bool> install()
    {
        call("startInstall", {recorder(installed)});
        return outcome(installed);
    }

    // The client information that each usage event carried.
    std::vector<value> eventBodies() const
    {
        std::vector<value> bodies;
        for (const RecordedRequest& request : service.requests())
            if (request.target == "/api/v1/event")
                bodies.push_back(value::from_string(engine::utf8ToUtf16(request.body), CVT_JSON_LITERAL));
        return bodies;
    }
};

std::string text(const value& v) { return engine::utf16ToUtf8(v.get_chars()); }

struct Choices {
    const char* name;
    bool runAfterInstall;
    bool autorun;
    // Appended after the service's "--silent --channel=stable".
    Lines flags;
};

void PrintTo(const Choices& c, std::ostream* os) { *os << c.name; }

class WholeRoadTest : public RoadTest, public ::testing::WithParamInterface<Choices> {};

TEST_P(WholeRoadTest, FromCheckToInstalledBrowser)
{
    const Choices& c = GetParam();
    // A single queued answer, since exactly one download request is expected below.
    host.enqueue(scripted(200, images.good));

    ASSERT_TRUE(check(c.runAfterInstall, c.autorun));
    ASSERT_EQ(fetch(), true);
    ASSERT_FALSE(download.progress.empty());
    // The last progress call's second argument must equal the size of the whole image.
    EXPECT_EQ(download.progress.back().args.at(1).get<INT64>(), static_cast<INT64>(images.good.size()));
    const fs::path installer = probe().installerPath();
    // The file handed to the installation step holds the downloaded bytes unchanged.
    EXPECT_EQ(fileText(installer), images.good);
    ASSERT_EQ(install(), true);

    Lines expected{"--silent", "--channel=stable"};
    // For "no_launch_and_autorun" this gives four lines: the two service arguments, then both
    // flags.
    expected.insert(expected.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(argsSeen(installer), expected);
    EXPECT_EQ(argsSeen(updater), Lines{"--install"});

    EXPECT_EQ(registryText(HKEY_CURRENT_USER, L"referer"), L"setup_partner-7");
    const value info = storedInstallInfo();
    EXPECT_EQ(text(info.get_item("device_id")), "dev-42") << engine::utf16ToUtf8(info.to_string(CVT_SIMPLE));
    EXPECT_TRUE(info.get_item("install_ts").is_int());
    // The fallback is the opposite of the expected value, so a missing or non-bool "is_auto_run"
    // fails.
    EXPECT_EQ(info.get_item("is_auto_run").get<bool>(!c.autorun), c.autorun);

    expectEventGroups({{"check"}, {"download", "verify"}, {"execute", "execute_updater_install"}});
    for (const value& body : eventBodies())
        EXPECT_EQ(text(body.get_item("device_id")), "dev-42");  // taken from the check's answer
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Host carries "localhost" without the port, and the request has no further headers.
    EXPECT_EQ(requests[0].raw, "GET /files/tavrena_setup.exe HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WholeRoadTest,
    ::testing::Values(Choices{"launch", true, false, {}},
                      Choices{"launch_and_autorun", true, true, {"--enable-autorun"}},
                      Choices{"no_launch", false, false, {"--do-not-launch-chrome"}},
                      Choices{"no_launch_and_autorun", false, true, {"--do-not-launch-chrome", "--enable-autorun"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoadTest, BadSignatureSixTimesEndsOnTheErrorPage)
{
    // Every request gets the tampered image, so each of the six attempts downloads it and then
    // fails verification.
    host.setHandler([this](const RecordedRequest&) { return scripted(200, images.tampered); });
    ASSERT_TRUE(check());
    EXPECT_EQ(fetch(), false);

    std::vector<std::vector<std::string>> groups{{"check"}};
    groups.insert(groups.end(), 6, {"download", "verify_failed"});
    expectEventGroups(groups);
    const auto files = tempFiles();
    // One temporary file per attempt; none of them is run, since a run would leave an .args file
    // beside it.
    ASSERT_EQ(files.size(), 6u);
    for (const fs::path& file : files) {
        EXPECT_EQ(fileText(file), images.tampered);
        EXPECT_FALSE(argsSeen(file));
    }
}

TEST_F(RoadTest, RedirectIsNeverFollowed)
{
    // Only the original path redirects, and the mirror would serve a good image, so fetching it
    // would make the download succeed; the test expects every attempt to fail instead.
    host.setHandler([this](const RecordedRequest& request) {
        if (request.target != "/files/tavrena_setup.exe")
            return scripted(200, images.good);
        ScriptedResponse moved = scripted(302);
        moved.fields = {{"Location", downloadUrl("/mirror/tavrena_setup.exe")}};
        return moved;
    });
    ASSERT_TRUE(check());
    EXPECT_EQ(fetch(), false);

    std::vector<std::vector<std::string>> groups{{"check"}};
    groups.insert(groups.end(), 6, {"download_failed"});
    expectEventGroups(groups);
    // Each request, in all six attempts, asks for the original path.
    for (const RecordedRequest& request : host.requests())
        EXPECT_EQ(request.target, "/files/tavrena_setup.exe");
}

TEST_F(RoadTest, FailingInstallerStoresNothing)
{
    // The installer is signed and verifies, but exits with 1.
    host.enqueue(scripted(200, images.failing));
    ASSERT_TRUE(check());
    ASSERT_EQ(fetch(), true);
    EXPECT_EQ(install(), false);

    expectEventGroups({{"check"}, {"download", "verify"}, {"execute_failed"}});
    EXPECT_TRUE(argsSeen(probe().installerPath()));
    // The updater never starts after a failed installer, and "install_info" is not stored.
    EXPECT_FALSE(argsSeen(updater));
    EXPECT_FALSE(registryText(HKEY_CURRENT_USER, L"install_info"));
    // "referer" is written first, so it is present even though the run failed.
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, L"referer"), L"setup_partner-7");
}

TEST_F(RoadTest, MissingUpdaterPathFailsAfterTheInstallerRan)
{
    // Removing the "machine" folder takes the updater path away, so the run fails after the
    // installer has run.
    fs::remove_all(dir / "machine");
    host.enqueue(scripted(200, images.good));
    ASSERT_TRUE(check());
    ASSERT_EQ(fetch(), true);
    EXPECT_EQ(install(), false);

    expectEventGroups({{"check"}, {"download", "verify"}, {"execute"}});
    // The installer ran with only the service's arguments, since launching stays on and autorun
    // off by default.
    EXPECT_EQ(argsSeen(probe().installerPath()), (Lines{"--silent", "--channel=stable"}));
    EXPECT_FALSE(argsSeen(updater));
    EXPECT_FALSE(registryText(HKEY_CURRENT_USER, L"install_info"));
}

}  // namespace
