#include "engine/webkit/trusted_path.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int maxLinks = 40;  // as the kernel follows

[[noreturn]] void refuse(const fs::path& path, const std::string& why)
{
    throw engine::webkit::UntrustedPath(path, why);
}

}  // namespace

// strerrordesc_np: the untranslated text, as the rest of the line is.
std::string engine::webkit::unexamined(int error)
{
    const char* text = ::strerrordesc_np(error);
    return "cannot be examined: " + (text ? std::string(text) : "error " + std::to_string(error));
}

fs::path engine::webkit::TrustedPaths::resolve(const fs::path& path, int strict)
{
    fs::path at = "/";
    check(at, false);
    const fs::path names = path.relative_path();
    std::deque<fs::path> rest(names.begin(), names.end());
    for (int links = 0; !rest.empty();) {
        const fs::path name = rest.front();
        rest.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {  // from where the walk is, as the kernel steps back
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / name;
        const struct stat& s = look(next);
        if (S_ISLNK(s.st_mode)) {
            // Whoever owns a link may swap it (in a sticky folder too); its mode means nothing.
            if (++links > maxLinks)
                refuse(path, unexamined(ELOOP));
            check(next, false);
            std::error_code error;
            const fs::path target = fs::read_symlink(next, error);
            if (error)
                refuse(next, unexamined(error.value()));
            if (target.is_absolute())
                at = "/";
            const fs::path more = target.relative_path();
            rest.insert(rest.begin(), more.begin(), more.end());
            continue;
        }
        if (!S_ISDIR(s.st_mode) && !rest.empty())
            refuse(next, unexamined(ENOTDIR));
        check(next, false);
        at = next;
    }
    fs::path item = at;
    for (int i = 0; i < strict; ++i, item = item.parent_path())
        check(item, true);
    return at;
}

const struct stat& engine::webkit::TrustedPaths::look(const fs::path& path)
{
    if (const auto known = seen_.find(path); known != seen_.end())
        return known->second;
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0)
        refuse(path, unexamined(errno));
    if (S_ISDIR(s.st_mode)) {
        // lstat leaves an automount point unmounted. Opened as a folder it is mounted, and what
        // is seen is the folder that a later walk through it will meet.
        const int folder = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = folder < 0 || ::fstat(folder, &s) != 0 ? errno : 0;
        if (folder >= 0)
            ::close(folder);
        if (error)
            refuse(path, unexamined(error));
    }
    return seen_.emplace(path, s).first->second;
}

// The rule is stated whole in the header.
void engine::webkit::TrustedPaths::check(const fs::path& path, bool strict)
{
    const struct stat& s = look(path);
    if (std::find(owners_.begin(), owners_.end(), s.st_uid) == owners_.end())
        refuse(path, "is owned by another user");
    if (S_ISLNK(s.st_mode))
        return;
    if (writableByOthers(path, s) && (strict || !S_ISDIR(s.st_mode) || !(s.st_mode & S_ISVTX)))
        refuse(path, "is writable by other users");
}

bool engine::webkit::TrustedPaths::writableByOthers(const fs::path& path, const struct stat& s)
{
    if (s.st_mode & S_IWOTH)
        return true;
    if (!(s.st_mode & S_IWGRP))
        return false;
    if (const auto known = groupShared_.find(path); known != groupShared_.end())
        return known->second;
    if (::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
        return groupShared_[path] = true;
    if (errno != ENODATA && errno != ENOTSUP)
        refuse(path, unexamined(errno));
    return groupShared_[path] = !groupHoldsOnly(s.st_gid, s.st_uid);
}

bool engine::webkit::TrustedPaths::groupHoldsOnly(gid_t gid, uid_t owner)
{
    const auto key = std::pair(gid, owner);
    if (const auto known = privateGroups_.find(key); known != privateGroups_.end())
        return known->second;
    bool owners = false, others = false;
    const auto member = [&](const passwd* user) { (user && user->pw_uid == owner ? owners : others) = true; };
    const group* entry = ::getgrgid(gid);
    if (!entry) {
        others = true;  // a group the machine does not know could be anyone's
    } else {
        std::vector<std::string> listed;  // copied: the user lookups below may reuse the group's storage
        for (char** name = entry->gr_mem; *name; ++name)
            listed.emplace_back(*name);
        for (const std::string& name : listed)
            member(::getpwnam(name.c_str()));  // a name that no user has is someone else
        ::setpwent();
        while (const passwd* user = ::getpwent())
            if (user->pw_gid == gid)
                member(user);
        ::endpwent();
    }
    return privateGroups_[key] = owners && !others;
}
