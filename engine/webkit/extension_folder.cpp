#include "engine/webkit/extension_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char extensionFile[] = "tavrena_webkit_extension.so";

bool inside(const fs::path& path, const fs::path& folder)
{
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// Why another user could have changed what lies at the path (a path without links); nothing
// when no one could. The first `strict` items of the walk up (the file, its folder) may not be
// writable by others at all; a folder above them may, when it is sticky.
std::optional<std::string> unsafe(const fs::path& path, int strict, const std::vector<uid_t>& trusted)
{
    int depth = 0;
    for (fs::path p = path;; p = p.parent_path(), ++depth) {
        struct stat s;
        if (::lstat(p.c_str(), &s) != 0)
            return p.string() + " cannot be examined";
        if (std::find(trusted.begin(), trusted.end(), s.st_uid) == trusted.end())
            return p.string() + " is owned by another user";
        const bool shared = (s.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (shared && (depth < strict || !S_ISDIR(s.st_mode) || !(s.st_mode & S_ISVTX)))
            return p.string() + " is writable by other users";
        if (p == p.root_path())
            return std::nullopt;
    }
}

}  // namespace

// The installed layout beside the program, so that a moved or copied prefix keeps working; the
// build tree only for a program that runs from it.
std::string engine::webkit::extensionFolder()
{
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    struct stat self;
    if (error || ::stat(program.c_str(), &self) != 0)
        throw std::runtime_error("cannot find the page extension: the program cannot find itself");
    std::vector<fs::path> folders = {(program.parent_path() / TAVRENA_WEBKIT_EXTENSION_RELATIVE).lexically_normal()};
    const auto build = fs::weakly_canonical(TAVRENA_BUILD_DIR, error);
    if (!error && inside(program, build))
        folders.emplace_back(TAVRENA_WEBKIT_EXTENSION_DIR);

    std::string looked;
    for (const auto& folder : folders) {
        if (!fs::is_regular_file(folder / extensionFile, error)) {
            looked += (looked.empty() ? " in " : " or ") + folder.string();
            continue;
        }
        // Checked and handed on without links, so that what was checked is what is loaded.
        const std::vector<uid_t> trusted = {0, ::geteuid(), self.st_uid};
        std::error_code folderError, moduleError;
        const fs::path real = fs::canonical(folder, folderError);
        const fs::path module = fs::canonical(folder / extensionFile, moduleError);
        std::optional<std::string> why;
        if (folderError || moduleError)
            why = folder.string() + " cannot be examined";
        if (!why)
            why = unsafe(module, 2, trusted);
        if (!why && module.parent_path() != real)  // a link to a module elsewhere: its folder too
            why = unsafe(real, 1, trusted);
        if (why)
            throw std::runtime_error("will not load the page extension from " + folder.string() + ": " + *why);
        return real.string();
    }
    throw std::runtime_error("cannot find the page extension " + std::string(extensionFile) + looked);
}
