#pragma once
// Whether another user could change what a path leads to. A path is walked as the kernel
// resolves it, one name and one link at a time, so that every link on the way is seen, not only
// where the chain ends: a link in the middle could be repointed after the check.
//
// The rule, whole:
// - every item met (each folder walked through, each link, the end) is owned by one of the
//   trusted users; a link's mode means nothing, its owner can always swap it;
// - no folder walked through is writable by other users, unless it is sticky: then no other
//   user can move what is in it;
// - the last `strict` items (the end, then its folder) are not writable by other users even
//   when sticky, since in a sticky folder anyone may still add a new entry;
// - writable by the item's group counts as writable by others unless the group is the owner's
//   own: the owner is in it and no other user is, neither listed nor having it as primary
//   group. A group of no one is someone else's: a set-group program may write with it. An item
//   with an access ACL is writable by others whenever its group may write, since the group bits
//   are then only the ACL's mask;
// - a folder is looked at as mounted: an automount point is mounted first, as the walk of
//   whoever opens the path later would mount it.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace engine::webkit {

// The first item on the way that fails, and why; what() says both.
struct UntrustedPath : std::runtime_error {
    UntrustedPath(std::filesystem::path item, std::string why)
        : std::runtime_error(item.string() + " " + why), item(std::move(item)), why(std::move(why))
    {
    }
    std::filesystem::path item;
    std::string why;
};

// The reason given when the system refuses to show an item, in the system's own words.
std::string unexamined(int error);

class TrustedPaths {
public:
    // Items may be owned by these users only.
    explicit TrustedPaths(std::vector<uid_t> owners) : owners_(std::move(owners)) {}

    // Where the absolute path leads, as a path without links, once every item on the way passes
    // the rule above. Throws UntrustedPath.
    std::filesystem::path resolve(const std::filesystem::path& path, int strict);

    // What an item is, as the walk saw it (a folder as mounted). Throws UntrustedPath.
    const struct stat& look(const std::filesystem::path& path);

private:
    void check(const std::filesystem::path& path, bool strict);
    bool writableByOthers(const std::filesystem::path& path, const struct stat& s);
    bool groupHoldsOnly(gid_t group, uid_t owner);

    std::vector<uid_t> owners_;
    // One check walks the same folders often: each is looked at once.
    std::map<std::filesystem::path, struct stat> seen_;
    std::map<std::filesystem::path, bool> groupShared_;  // of the group-writable items met
    std::map<std::pair<gid_t, uid_t>, bool> privateGroups_;
};

}  // namespace engine::webkit
