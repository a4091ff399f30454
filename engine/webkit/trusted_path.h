#pragma once
// Whether another user could change what a path leads to. A path is walked as the kernel
// resolves it, one name and one link at a time, so that every link on the way is seen, not only
// where the chain ends: a link in the middle could be repointed after the check.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace engine::webkit {

// Says the first item on the way that fails, with its path.
struct UntrustedPath : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TrustedPaths {
public:
    // Items may be owned by these users only.
    explicit TrustedPaths(std::vector<uid_t> owners) : owners_(std::move(owners)) {}

    // Where the absolute path leads, as a path without links. Every link on the way must be
    // owned by a trusted user; every folder walked through must also not be writable by other
    // users, unless it is sticky; the last `strict` items of the end (the end, its folder) may
    // not be writable by other users at all. Throws UntrustedPath.
    std::filesystem::path resolve(const std::filesystem::path& path, int strict);

private:
    const struct stat& look(const std::filesystem::path& path);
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
