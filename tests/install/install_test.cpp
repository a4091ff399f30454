// The installation as the page starts it: the installer's and the updater's command lines,
// "referer", "install_info" with "install_ts", and every way it can fail.
#include "install/unix_time.h"
#include "tests/install/road_fixture.h"

namespace {

using namespace testsupport;
using sciter::value;
using Lines = std::vector<std::string>;

// Adds the two doubles' paths and the page's completion recorder to RoadFixture; each test writes
// the doubles first, then prepare() builds the window, then install() runs the page's call.
class InstallTest : public RoadFixture {
public:
    // The cases of the tables below change these before the window exists.
    using RoadFixture::dir;
    using RoadFixture::writeDouble;
    // Handed to the window as its downloaded installer; a case can point it at a missing file or
    // clear it to empty.
    fs::path installer;
    fs::path updater;

protected:
    // Receives the page's completion call for the current run only.
    std::vector<PageCall> done;

    // The window with a downloaded installer double and the service's arguments in place.
    void prepare(const std::wstring& args = L"--silent --channel=stable")
    {
        createWindow();
        // Sets the installer path and the service's arguments on the window's own strand, as a
        // finished check and download would have left them.
        probe().onStrand([&] {
            probe().installerPath() = installer.wstring();
            probe().installerArgs() = args;
        });
    }

    std::optional<bool> install()
    {
        // Cleared first so that a second install() reads its own answer and not the previous
        // run's.
        done.clear();
        call("startInstall", {recorder(done)});
        // nullopt when no call arrives within the limit or its single argument is not a bool.
        return outcome(done);
    }
};

struct Choices {
    const char* name;
    std::wstring args;
    bool runAfterInstall;
    bool autorun;
    // installerSaw is the argument list the double recorded; argsAfter is installerArgs once the
    // run is over.
    Lines installerSaw;
    std::wstring argsAfter;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Choices& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public InstallTest, public ::testing::WithParamInterface<Choices> {};

TEST_P(CommandLineTest, InstallerGetsTheFlagsInOrderAndTheUpdaterInstall)
{
    const Choices& c = GetParam();
    // The file name has a blank, as does its folder, so the path has to reach the system as one
    // argument for the recorded lines to match.
    installer = writeDouble("tavrena setup.exe", 0);
    updater = installUpdater(0);
    prepare(c.args);
    call("setRunAfterInstall", {value(c.runAfterInstall)});
    call("setAutorun", {value(c.autorun)});

    EXPECT_EQ(install(), true);
    EXPECT_EQ(argsSeen(installer), c.installerSaw);
    EXPECT_EQ(argsSeen(updater), Lines{"--install"});
    EXPECT_EQ(probe().installerArgs(), c.argsAfter);  // the flags stay appended
    // A single group: the two events may arrive in either order.
    expectEventGroups({{"execute", "execute_updater_install"}});
    EXPECT_TRUE(storedInstallInfo().is_map());
}

// Turning off launching appends "--do-not-launch-chrome" and turning on autorun appends
// "--enable-autorun", in that order. With empty service args the stored text starts with a blank
// (" --do-not-launch-chrome") while the installer still sees one argument.
INSTANTIATE_TEST_SUITE_P(
    Choices, CommandLineTest,
    ::testing::Values(
        Choices{"launch_no_autorun", L"--silent --channel=stable", true, false, {"--silent", "--channel=stable"},
                L"--silent --channel=stable"},
        Choices{"launch_autorun", L"--silent --channel=stable", true, true,
                {"--silent", "--channel=stable", "--enable-autorun"}, L"--silent --channel=stable --enable-autorun"},
        Choices{"no_launch_no_autorun", L"--silent --channel=stable", false, false,
                {"--silent", "--channel=stable", "--do-not-launch-chrome"},
                L"--silent --channel=stable --do-not-launch-chrome"},
        Choices{"no_launch_autorun", L"--silent --channel=stable", false, true,
                {"--silent", "--channel=stable", "--do-not-launch-chrome", "--enable-autorun"},
                L"--silent --channel=stable --do-not-launch-chrome --enable-autorun"},
        Choices{"no_service_args", L"", false, false, {"--do-not-launch-chrome"}, L" --do-not-launch-chrome"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    // Runs after the doubles exist and before prepare(), so it may replace a path or change the
    // registry first.
    std::function<void(InstallTest&)> setUp;  // before the window exists
    std::vector<std::string> events;
    bool result;
    bool installerRuns;
    bool updaterRuns;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class FailureTest : public InstallTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailureTest, EndsWhereItShouldWithItsEvents)
{
    const Failure& c = GetParam();
    installer = writeDouble("setup.exe", 0);
    updater = installUpdater(0);
    // Overrides the defaults written just above for this case only.
    c.setUp(*this);
    prepare();

    EXPECT_EQ(install(), c.result);
    expectEventGroups({c.events});
    // A double writes its .args file only when it runs, so has_value() tells whether it was
    // started.
    EXPECT_EQ(argsSeen(installer).has_value(), c.installerRuns);
    EXPECT_EQ(argsSeen(updater).has_value(), c.updaterRuns);
    // "install_info" is stored exactly when the page hears true.
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, L"install_info").has_value(), c.result);
}

void setUpdaterPath(const std::wstring& path)
{
    // ASSERT inside a void helper only ends this helper, not the test that called it.
    ASSERT_TRUE(writeRegString(HKEY_LOCAL_MACHINE, L"Software\\Tavrena Browser", L"updater_path", path, false));
}

// Installer failures send "execute_failed" and leave the updater alone. Once the installer
// succeeded, a missing or empty updater path sends only "execute" and fails; an updater that
// cannot start or exits 3 sends "execute_updater_install_failed" yet the page still hears true. A
// module name of 4101 characters stops the run before any event.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(
        Failure{"everything_works", [](InstallTest&) {}, {"execute", "execute_updater_install"}, true, true, true},
        Failure{"own_path_unreadable",
                [](InstallTest&) { win32::testing::setModuleFileName(L"/" + std::wstring(4100, L'a')); },
                {}, false, false, false},
        Failure{"installer_missing", [](InstallTest& t) { t.installer = t.dir / "missing" / "setup.exe"; },
                {"execute_failed"}, false, false, false},
        Failure{"nothing_downloaded", [](InstallTest& t) { t.installer.clear(); }, {"execute_failed"}, false, false,
                false},
        Failure{"installer_fails",
                [](InstallTest& t) { t.installer = t.writeDouble("failing setup.exe", 1); },
                {"execute_failed"}, false, true, false},
        Failure{"no_updater_path",
                [](InstallTest& t) { fs::remove_all(t.dir / "machine"); },
                {"execute"}, false, true, false},
        Failure{"empty_updater_path", [](InstallTest&) { setUpdaterPath(L""); }, {"execute"}, false, true, false},
        Failure{"updater_missing",
                [](InstallTest& t) { setUpdaterPath((t.dir / "nowhere" / "updater.exe").wstring()); },
                {"execute", "execute_updater_install_failed"}, true, true, false},
        Failure{"updater_fails",
                [](InstallTest& t) {
                    // The failing updater exits with 3 and its path replaces the one
                    // installUpdater stored.
                    t.updater = t.writeDouble("failing updater.exe", 3);
                    setUpdaterPath(t.updater.wstring());
                },
                {"execute", "execute_updater_install_failed"}, true, true, true},
        // The user's registry cannot be written: "referer" is given up, "install_info" fails the run.
        Failure{"user_registry_unwritable",
                [](InstallTest& t) {
                    // A module name with an underscore, so that a "referer" write is attempted.
                    win32::testing::setModuleFileName(L"/opt/tavrena/tavrena_web.exe");
                    fs::create_directories(t.dir / "user");
                    // A plain file stands where the user's registry folder would be, so every
                    // write to the user's registry fails.
                    writeFile(t.dir / "user" / "win32-registry", "not a folder");
                },
                {"execute", "execute_updater_install"}, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct Referer {
    const char* name;
    std::wstring module;
    // nullopt means no "referer" value is written at all; an empty text means one is written
    // empty.
    std::optional<std::wstring> stored;
};

void PrintTo(const Referer& c, std::ostream* os) { *os << c.name; }

class RefererTest : public InstallTest, public ::testing::WithParamInterface<Referer> {};

// "referer" comes first: it is written even when nothing can be installed.
TEST_P(RefererTest, IsTheFileNameAfterItsFirstUnderscore)
{
    win32::testing::setModuleFileName(GetParam().module);
    // No installer is set, so the run fails at once; what remains to check is the "referer"
    // written before that.
    prepare();
    EXPECT_EQ(install(), false);
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, L"referer"), GetParam().stored);
}

// The text after the first underscore of the file name, without its last extension:
// "TavrenaSetup_partner42.exe" gives "partner42", "Setup_a_b.c.exe" gives "a_b.c", and
// "Setup_.exe" stores an empty text. An underscore in the folder name alone stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, RefererTest,
    ::testing::Values(Referer{"no_underscore", L"/opt/tavrena/TavrenaSetup.exe", std::nullopt},
                      Referer{"one", L"/opt/tavrena/TavrenaSetup_partner42.exe", L"partner42"},
                      Referer{"several", L"/opt/tavrena/Setup_a_b.c.exe", L"a_b.c"},
                      Referer{"before_the_extension", L"/opt/tavrena/Setup_.exe", L""},
                      Referer{"only_in_the_folder", L"/opt/tav_rena/Setup.exe", std::nullopt},
                      Referer{"first_character", L"/opt/tavrena/_hidden", L"hidden"},
                      Referer{"dot_file", L"/opt/tavrena/.setup_x", L"x"},
                      Referer{"no_extension", L"/opt/tavrena/setup_x", L"x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, StoresTheInstallTimeOnce)
{
    installer = writeDouble("setup.exe", 0);
    updater = installUpdater(0);
    prepare();
    const std::uint32_t before = unixTimeNow();
    EXPECT_EQ(install(), true);
    const std::uint32_t after = unixTimeNow();

    const value info = storedInstallInfo();
    const value stamp = info.get_item("install_ts");
    ASSERT_TRUE(stamp.is_int());
    // The stamp must lie between the two readings taken around the run.
    EXPECT_GE(static_cast<std::uint32_t>(stamp.get<int>()), before);
    EXPECT_LE(static_cast<std::uint32_t>(stamp.get<int>()), after);
    // Apart from the stamp, the stored information is the window's client information, serialized
    // the same way.
    EXPECT_EQ(info.to_string(CVT_SIMPLE), probe().clientInfo().to_string(CVT_SIMPLE));
}

TEST_F(InstallTest, KeepsTheInstallTimeOfAnEarlierInstallation)
{
    // An earlier "install_info" with its own stamp and a "partner" member.
    ASSERT_TRUE(writeRegString(HKEY_CURRENT_USER, L"Software\\Tavrena Browser", L"install_info",
                               LR"({"device_id":"dev-1","install_ts":1234,"partner":"p"})", false));
    installer = writeDouble("setup.exe", 0);
    updater = installUpdater(0);
    prepare();
    EXPECT_EQ(install(), true);
    const value info = storedInstallInfo();
    // A later run keeps the earlier stamp of 1234 instead of writing a new one.
    EXPECT_EQ(info.get_item("install_ts").get<int>(), 1234);
    // Members of the earlier value that the run does not set survive.
    EXPECT_EQ(engine::utf16ToUtf8(info.get_item("partner").get_chars()), "p");
}

// Without a new check in between, a second run appends the flags once more.
TEST_F(InstallTest, SecondRunAppendsTheFlagsAgain)
{
    installer = writeDouble("setup.exe", 0);
    updater = installUpdater(0);
    prepare(L"--silent");
    call("setRunAfterInstall", {value(false)});
    call("setAutorun", {value(true)});
    EXPECT_EQ(install(), true);
    EXPECT_EQ(install(), true);
    // The first run turns "--silent" into "--silent --do-not-launch-chrome --enable-autorun" and
    // keeps it; the second run appends both flags to that again, so the installer sees five lines.
    EXPECT_EQ(argsSeen(installer),
              (Lines{"--silent", "--do-not-launch-chrome", "--enable-autorun", "--do-not-launch-chrome",
                     "--enable-autorun"}));
}

}  // namespace
