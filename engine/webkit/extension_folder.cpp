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

// Why another user could have changed the item at the path (the link itself, for a link);
// nothing when no one could. A strict item may not be writable by others at all; a folder that
// is not strict may, when it is sticky.
std::optional<std::string> unsafeItem(const fs::path& path, bool strict, const std::vector<uid_t>& trusted)
{
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0)
        return path.string() + " cannot be examined";
    if (std::find(trusted.begin(), trusted.end(), s.st_uid) == trusted.end())
        return path.string() + " is owned by another user";
    const bool shared = (s.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && (strict || !S_ISDIR(s.st_mode) || !(s.st_mode & S_ISVTX)))
        return path.string() + " is writable by other users";
    return std::nullopt;
}

// The same for a path without links and every folder above it; the first `strict` items of
// the walk up (the file, its folder) are strict.
std::optional<std::string> unsafe(const fs::path& path, int strict, const std::vector<uid_t>& trusted)
{
    int depth = 0;
    for (fs::path p = path;; p = p.parent_path(), ++depth) {
        if (auto why = unsafeItem(p, depth < strict, trusted))
            return why;
        if (p == p.root_path())
            return std::nullopt;
    }
}

// What the web processes would load through an entry of the folder, which has passed: the
// entry itself, or what a link leads to with the folders above it. A link to another entry
// leaves that entry to be checked in its turn.
std::optional<std::string> unsafeEntry(const fs::directory_entry& entry, const fs::path& folder,
                                       const std::vector<uid_t>& trusted)
{
    std::error_code error;
    if (!entry.is_symlink(error))
        return unsafeItem(entry.path(), true, trusted);
    const fs::path target = fs::canonical(entry.path(), error);
    if (error)
        return entry.path().string() + " cannot be examined";
    return target.parent_path() == folder ? std::nullopt : unsafe(target, 2, trusted);
}

// The extension's folder as loaded (a path without links) and everything in it that the web
// processes could load, which is every module there.
std::optional<std::string> unsafeFolder(const fs::path& folder, const fs::path& module,
                                        const std::vector<uid_t>& trusted)
{
    auto why = unsafe(module, 2, trusted);
    if (!why && module.parent_path() != folder)  // a link to a module elsewhere: its folder too
        why = unsafe(folder, 1, trusted);
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !why && !error && it != fs::directory_iterator();
         it.increment(error))
        if (it->path().filename() != extensionFile)
            why = unsafeEntry(*it, folder, trusted);
    if (!why && error)
        why = folder.string() + " cannot be examined";
    return why;
}

}  // namespace

// The installed layout beside the program, so that a moved or copied prefix keeps working; the
// build tree only for a program that runs from it.
std::string engine::webkit::extensionFolder()
{
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    struct stat self;  // of the running file, whatever is at its path now
    if (error || ::stat("/proc/self/exe", &self) != 0)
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
        const auto why = folderError || moduleError ? std::optional(folder.string() + " cannot be examined")
                                                    : unsafeFolder(real, module, trusted);
        if (why)
            throw std::runtime_error("will not load the page extension from " + folder.string() + ": " + *why);
        return real.string();
    }
    throw std::runtime_error("cannot find the page extension " + std::string(extensionFile) + looked);
}
