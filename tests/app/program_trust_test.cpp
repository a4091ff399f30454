// WebKit loads every module of the extension's folder into the process that holds the page
// channel's secret, opening each by its path there and following its links afresh: the program
// takes the folder only where no other user could have put code or could repoint a link on the
// way, and only with entries that a web process can open, and says which item stopped it.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/program_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programtest;

namespace {

const std::string module = "tavrena_webkit_extension.so";

// Who a group holds, by name: those listed in it and those whose primary group it is.
struct Group {
    std::string name;
    gid_t gid = 0;
    std::set<std::string> listed;
    std::set<std::string> primaryOf;

    std::set<std::string> members() const
    {
        auto all = listed;
        all.insert(primaryOf.begin(), primaryOf.end());
        return all;
    }
};

std::optional<Group> findGroup(const group* entry)
{
    if (!entry)
        return std::nullopt;
    Group found{entry->gr_name, entry->gr_gid, {}, {}};
    for (char** name = entry->gr_mem; *name; ++name)
        found.listed.insert(*name);
    ::setpwent();
    while (const passwd* user = ::getpwent())
        if (user->pw_gid == found.gid)
            found.primaryOf.insert(user->pw_name);
    ::endpwent();
    return found;
}

std::string listed(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "no one" : text;
}

// What the machine has where a row needs something else: a premise of the row, not assumed.
std::string premise(const std::optional<Group>& group, const char* name, const std::string& needed,
                    const std::function<bool(const Group&)>& holds)
{
    if (!group)
        return std::string("the machine has no group ") + name + "; the row needs " + needed;
    if (holds(*group))
        return "";
    return "the row needs " + needed + ", but the group " + group->name + " lists " + listed(group->listed) +
           " and is the primary group of " + listed(group->primaryOf);
}

std::string leadsTo(const fs::path& item, const std::string& why)
{
    return "leads to " + item.string() + ", which " + why;
}

class ExtensionFolder : public Program {
protected:
    struct Case {
        const char* name;
        fs::path prefix;
        std::function<void(const fs::path& prefix)> change;
        fs::path unsafe = {};  // what the program names, in the prefix unless absolute; empty: it runs
        std::string why = {};
        std::string premise = {};   // what the machine lacks for the row; empty when it has it
        bool unprivileged = false;  // run by a user who is not root: nobody, when the test runs as root
        std::string line = {};      // the whole line, where it is not about an unsafe item
    };

    const fs::path open = dir / "anyone may write";
    const fs::path sticky = dir / "anyone may write, sticky";
    const fs::path safe = dir / "only this user may write";
    const fs::path theirs = dir / "another user's folder";
    const passwd* nobody = ::getpwnam("nobody");
    const std::string noNobody = nobody ? "" : "the machine has no user nobody; the row needs one";
    std::vector<fs::path> locked_;  // folders a row shut, opened again for the clean-up

    void SetUp() override
    {
        install(dir / "prefix");
        fs::create_directories(open);
        fs::permissions(open, fs::perms::all);
        fs::create_directories(sticky);
        fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
        fs::create_directories(safe);
        fs::create_directories(theirs);
    }

    void TearDown() override
    {
        for (const fs::path& folder : locked_)
            fs::permissions(folder, fs::perms::owner_all);
    }

    // Moves what is at the path into the folder, and leaves a link to it in its place.
    static void moveAway(const fs::path& path, const fs::path& folder)
    {
        fs::create_directories(folder);
        fs::rename(path, folder / path.filename());
        fs::create_symlink(folder / path.filename(), path);
    }

    static void addModule(const fs::path& path, fs::perms mode)
    {
        fs::copy_file(INERT_MODULE, path);
        fs::permissions(path, mode);
    }

    // A link at `hop` to the target, and an entry of the folder that is a link to `hop`.
    static void linkThrough(const fs::path& entry, const fs::path& hop, const fs::path& target)
    {
        fs::create_symlink(target, hop);
        fs::create_symlink(hop, entry);
    }

    // Everything from the folder down, links aside, in the group and writable by it: what a user
    // with umask 002 makes.
    static void groupWritable(const fs::path& folder, gid_t group)
    {
        const auto share = [group](const fs::path& item) {
            ASSERT_EQ(::lchown(item.c_str(), static_cast<uid_t>(-1), group), 0) << item;
            fs::permissions(item, fs::perms::group_write, fs::perm_options::add);
        };
        share(folder);
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (!item.is_symlink())
                share(item.path());
    }

    void giveAway(const fs::path& path) const
    {
        ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
    }

    void run(const std::vector<Case>& cases)
    {
        testsupport::Xvfb x;
        int run = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (!c.premise.empty()) {
                ADD_FAILURE() << c.premise;
                continue;
            }
            fs::create_directories(c.prefix.parent_path());
            fs::copy(dir / "prefix", c.prefix, fs::copy_options::recursive);
            c.change(c.prefix);
            const std::string name = "trust" + std::to_string(++run);
            fs::path program = c.prefix / programIn;
            std::vector<std::string> arguments;
            if (c.unprivileged && ::geteuid() == 0) {
                // nobody must be able to reach the prefix; the scratch folder stays root's.
                fs::permissions(dir.path(), static_cast<fs::perms>(0711));
                arguments = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                             "--clear-groups", program.string()};
                program = "/usr/bin/setpriv";
            }
            testsupport::Child child(program, userEnv(x, name), dir / (name + "-stderr"), arguments);
            if (c.unsafe.empty() && c.line.empty()) {
                EXPECT_TRUE(welcomeShown(x, child)) << child.errors();
                continue;
            }
            const std::string line =
                !c.line.empty() ? c.line
                                : "will not load the page extension from " + (c.prefix / extensionIn).string() + ": " +
                                      (c.prefix / c.unsafe).string() + " " + c.why;
            EXPECT_EQ(child.wait(60s), 1) << child.errors();
            EXPECT_EQ(child.errors(), "tavrena-installer: " + line + "\n");
        }
    }
};

TEST_F(ExtensionFolder, IsTakenOnlyWhereNoOtherUserCanPutCodeAndOnlyWithWhatAWebProcessCanOpen)
{
    const std::string sibling = "zz_other.so";
    const auto readable = static_cast<fs::perms>(0644);
    const std::string writable = "is writable by other users";

    // This user's own group, as umask 002 uses it: premise of the rows that make items
    // writable by it.
    const passwd* me = ::getpwuid(::geteuid());
    const auto ownGroup = findGroup(me ? ::getgrgid(me->pw_gid) : nullptr);
    const std::string myName = me ? me->pw_name : "";
    const std::string ownGroupPremise =
        premise(ownGroup, "of this user's", "a group that holds only " + myName, [&](const Group& g) {
            return g.members() == std::set<std::string>{myName};
        });
    const gid_t own = ownGroup ? ownGroup->gid : 0;

    const fs::path fifoElsewhere = safe / "fifo";
    const fs::path nowhere = dir / "nowhere";
    const fs::path outsideUtf8 = dir / "not UTF-8 \xff" / "prefix";
    const std::vector<Case> cases = {
        {"its folder writable by others", dir / "writable", [](const fs::path& p) {
             fs::permissions(p / extensionIn, fs::perms::others_write, fs::perm_options::add);
         }, extensionIn, writable},
        // In a sticky folder anyone may still add a module, and WebKit loads every one.
        {"its folder writable by anyone, sticky", dir / "sticky folder", [](const fs::path& p) {
             fs::permissions(p / extensionIn, fs::perms::all | fs::perms::sticky_bit);
         }, extensionIn, writable},
        {"the module a link elsewhere, its folder writable by others", dir / "linked", [&](const fs::path& p) {
             moveAway(p / extensionIn / module, safe / "linked");
             fs::permissions(p / extensionIn, fs::perms::others_write, fs::perm_options::add);
         }, extensionIn, writable},
        {"the module a link into a folder anyone may write", dir / "module link", [&](const fs::path& p) {
             moveAway(p / extensionIn / module, open / "module");
         }, extensionIn / module, leadsTo(open, writable)},
        {"the folder a link into a folder anyone may write", dir / "folder link", [&](const fs::path& p) {
             moveAway(p / extensionIn, open / "folder");
         }, extensionIn, leadsTo(open, writable)},
        {"the folder a link into a safe folder", dir / "safe folder link", [&](const fs::path& p) {
             moveAway(p / extensionIn, safe / "folder");
         }},
        {"a prefix in a folder anyone may write", open / "prefix", [](const fs::path&) {}, open, writable},
        {"a prefix in a sticky folder anyone may write", sticky / "prefix", [](const fs::path&) {}},
        // The web processes load every module of the folder.
        {"another module writable by others", dir / "open sibling", [&](const fs::path& p) {
             addModule(p / extensionIn / sibling, static_cast<fs::perms>(0666));
         }, extensionIn / sibling, writable},
        {"another module a link into a folder anyone may write", dir / "sibling link", [&](const fs::path& p) {
             addModule(p / extensionIn / sibling, readable);
             moveAway(p / extensionIn / sibling, open / "sibling");
         }, extensionIn / sibling, leadsTo(open, writable)},
        {"another module, and a link to one in a safe folder", dir / "safe siblings", [&](const fs::path& p) {
             addModule(p / extensionIn / sibling, readable);
             addModule(safe / "inert.so", readable);
             fs::create_symlink(safe / "inert.so", p / extensionIn / "zz_linked.so");
         }},
        {"a chain of trusted links, relative and absolute", dir / "chain", [&](const fs::path& p) {
             fs::create_directories(safe / "chain");
             addModule(safe / "inert at the chain's end.so", readable);
             fs::create_symlink("../inert at the chain's end.so", safe / "chain" / "last");
             fs::create_symlink(safe / "chain" / "last", p / extensionIn.parent_path() / "middle");
             fs::create_symlink("../middle", p / extensionIn / "zz_chain.so");
         }},
        // What cannot be followed is named, with where it leads.
        {"a loop of links", dir / "loop", [](const fs::path& p) {
             fs::create_symlink("zz_loop.so", p / extensionIn / "zz_loop.so");
         }, extensionIn / "zz_loop.so", "cannot be examined: Too many levels of symbolic links"},
        {"the module a link to itself", dir / "module loop", [](const fs::path& p) {
             fs::remove(p / extensionIn / module);
             fs::create_symlink(module, p / extensionIn / module);
         }, extensionIn / module, "cannot be examined: Too many levels of symbolic links"},
        {"a link that leads nowhere", dir / "dangling", [&](const fs::path& p) {
             fs::create_symlink(nowhere, p / extensionIn / "zz_gone.so");
         }, extensionIn / "zz_gone.so", leadsTo(nowhere, "cannot be examined: No such file or directory")},
        // A web process that opens a FIFO waits on it for good.
        {"a FIFO among the modules", dir / "fifo", [](const fs::path& p) {
             ASSERT_EQ(::mkfifo((p / extensionIn / "zz.so").c_str(), 0644), 0);
         }, extensionIn / "zz.so", "is not a file or a folder"},
        {"a link to a FIFO elsewhere", dir / "fifo link", [&](const fs::path& p) {
             ASSERT_EQ(::mkfifo(fifoElsewhere.c_str(), 0644), 0);
             fs::create_symlink(fifoElsewhere, p / extensionIn / "zz_fifo.so");
         }, extensionIn / "zz_fifo.so", leadsTo(fifoElsewhere, "is not a file or a folder")},
        {"the module a folder", dir / "module folder", [](const fs::path& p) {
             fs::remove(p / extensionIn / module);
             fs::create_directory(p / extensionIn / module);
         }, extensionIn / module, "is not a file"},
        {"the module unreadable by its user", dir / "unreadable", [](const fs::path& p) {
             fs::permissions(p / extensionIn / module, fs::perms::none);
         }, extensionIn / module, "cannot be read by this user", noNobody, true},
        {"its folder shut to its user", dir / "shut", [&](const fs::path& p) {
             fs::permissions(p / extensionIn, fs::perms::none);
             locked_.push_back(p / extensionIn);
         }, extensionIn, "cannot be examined: Permission denied", noNobody, true},
        // A user whose group is their own (umask 002) makes every item writable by it.
        {"a prefix writable by a group that holds only its owner", dir / "umask 002" / "prefix",
         [&](const fs::path& p) { groupWritable(p.parent_path(), own); }, "", "", ownGroupPremise},
        {"a prefix of a private group where an ACL lets another user write", dir / "acl" / "prefix",
         [&](const fs::path& p) {
             groupWritable(p.parent_path(), own);
             const std::string command = "setfacl -m u:nobody:rwx \"" + (p / extensionIn).string() + "\"";
             ASSERT_EQ(std::system(command.c_str()), 0) << command;
         }, extensionIn, writable, ownGroupPremise.empty() ? noNobody : ownGroupPremise},
        // The web engine takes the folder's path as UTF-8 only.
        {"a prefix whose name is not UTF-8", outsideUtf8, [](const fs::path&) {}, "", "", "", false,
         "cannot load the page extension from " + (outsideUtf8 / extensionIn).string() + ": " +
             (outsideUtf8 / extensionIn).string() + " is not UTF-8, which the web engine needs"},
    };
    run(cases);
}

// Rows that give items to another user or to groups that this user is not in.
TEST_F(ExtensionFolder, TakesNoItemOfAnotherUserOrOfAGroupThatHoldsAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give items to another user or group";
    }
    const std::string owned = "is owned by another user";
    const std::string writable = "is writable by other users";
    const std::string sibling = "zz_other.so";
    const auto readable = static_cast<fs::perms>(0644);

    const auto nogroup = findGroup(::getgrnam("nogroup"));
    const auto shadow = findGroup(::getgrnam("shadow"));
    const std::string sharedPremise = premise(nogroup, "nogroup", "a group that holds someone besides root",
                                              [](const Group& g) {
                                                  const auto all = g.members();
                                                  return std::any_of(all.begin(), all.end(),
                                                                     [](const std::string& n) { return n != "root"; });
                                              });
    const std::string emptyPremise =
        premise(shadow, "shadow", "a group that holds no one", [](const Group& g) { return g.members().empty(); });
    // nobody is in nogroup, and another user has it as primary group without being listed:
    // only that user makes the group shared.
    const std::string othersPrimaryPremise =
        !noNobody.empty() ? noNobody
                          : premise(nogroup, "nogroup",
                                    "the primary group of nobody and of another user, listing no one",
                                    [&](const Group& g) {
                                        return nobody->pw_gid == g.gid && g.listed.empty() && g.primaryOf.size() > 1;
                                    });
    const gid_t shared = nogroup ? nogroup->gid : 0;
    const gid_t empty = shadow ? shadow->gid : 0;

    const std::vector<Case> cases = {
        {"the module owned by another user", dir / "owned", [&](const fs::path& p) {
             giveAway(p / extensionIn / module);
         }, extensionIn / module, owned, noNobody},
        {"the module writable by a group that holds someone else", dir / "group", [&](const fs::path& p) {
             ASSERT_EQ(::chown((p / extensionIn / module).c_str(), static_cast<uid_t>(-1), shared), 0);
             fs::permissions(p / extensionIn / module, fs::perms::group_write, fs::perm_options::add);
         }, extensionIn / module, writable, sharedPremise},
        {"another module owned by another user", dir / "foreign sibling", [&](const fs::path& p) {
             addModule(p / extensionIn / sibling, readable);
             giveAway(p / extensionIn / sibling);
         }, extensionIn / sibling, owned, noNobody},
        // Every link on the way: whoever owns one, or its folder, could repoint it later.
        {"a link entry owned by another user", dir / "foreign link", [&](const fs::path& p) {
             addModule(safe / "inert for a foreign link.so", readable);
             fs::create_symlink(safe / "inert for a foreign link.so", p / extensionIn / "zz_linked.so");
             giveAway(p / extensionIn / "zz_linked.so");
         }, extensionIn / "zz_linked.so", owned, noNobody},
        {"an entry through another user's link in a sticky folder", dir / "sticky hop", [&](const fs::path& p) {
             addModule(safe / "inert past a sticky hop.so", readable);
             linkThrough(p / extensionIn / "zz_hop.so", sticky / "hop", safe / "inert past a sticky hop.so");
             giveAway(sticky / "hop");
         }, extensionIn / "zz_hop.so", leadsTo(sticky / "hop", owned), noNobody},
        {"an entry through a link in another user's folder", dir / "their hop", [&](const fs::path& p) {
             addModule(safe / "inert past their hop.so", readable);
             linkThrough(p / extensionIn / "zz_hop.so", theirs / "hop", safe / "inert past their hop.so");
             giveAway(theirs);
         }, extensionIn / "zz_hop.so", leadsTo(theirs, owned), noNobody},
        {"an entry through another user's link to another entry", dir / "hop home", [&](const fs::path& p) {
             addModule(p / extensionIn / sibling, readable);
             linkThrough(p / extensionIn / "zz_hop.so", sticky / "hop home", p / extensionIn / sibling);
             giveAway(sticky / "hop home");
         }, extensionIn / "zz_hop.so", leadsTo(sticky / "hop home", owned), noNobody},
        {"the module through another user's link", dir / "module hop", [&](const fs::path& p) {
             fs::create_directories(safe / "module hop");
             fs::rename(p / extensionIn / module, safe / "module hop" / module);
             linkThrough(p / extensionIn / module, sticky / "module hop", safe / "module hop" / module);
             giveAway(sticky / "module hop");
         }, extensionIn / module, leadsTo(sticky / "module hop", owned), noNobody},
        {"a prefix writable by a group that holds someone else", dir / "shared group" / "prefix",
         [&](const fs::path& p) { groupWritable(p.parent_path(), shared); },
         dir / "shared group", writable, sharedPremise},
        // A set-group program may write with a group of no one.
        {"a prefix writable by a group that holds no one", dir / "empty group" / "prefix",
         [&](const fs::path& p) { groupWritable(p.parent_path(), empty); },
         dir / "empty group", writable, emptyPremise},
        // The owner is in the group, as its primary group; so is someone else, the same way. The
        // owner of the program's file may own the prefix.
        {"a prefix of another user's, writable by a group that is also others' primary group",
         dir / "others' primary group" / "prefix",
         [&](const fs::path& p) {
             groupWritable(p.parent_path(), shared);
             for (const auto& item : fs::recursive_directory_iterator(p.parent_path()))
                 giveAway(item.path());
             giveAway(p.parent_path());
         },
         dir / "others' primary group", writable, othersPrimaryPremise},
    };
    run(cases);
}

}  // namespace
