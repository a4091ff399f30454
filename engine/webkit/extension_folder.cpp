#include "engine/webkit/extension_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/webkit/trusted_path.h"

namespace fs = std::filesystem;
using engine::webkit::TrustedPaths;
using engine::webkit::UntrustedPath;

namespace {

constexpr char extensionFile[] = "tavrena_webkit_extension.so";

bool inside(const fs::path& path, const fs::path& folder)
{
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// What failed on the way to `asked`, named from `asked` when it lies elsewhere: the entry a
// user sees in the folder, and where it leads.
UntrustedPath onTheWayTo(const fs::path& asked, const UntrustedPath& unsafe)
{
    if (inside(asked, unsafe.item))
        return unsafe;
    return UntrustedPath(asked, "leads to " + unsafe.item.string() + ", which " + unsafe.why);
}

// Checks of what an entry leads to, once the way there has passed.
using Kind = void (*)(const fs::path& end, const struct stat& s);

// Opening a FIFO or a device would hold the web process for good.
void loadable(const fs::path& end, const struct stat& s)
{
    if (!S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode))
        throw UntrustedPath(end, "is not a file or a folder");
}

void readableModule(const fs::path& end, const struct stat& s)
{
    if (!S_ISREG(s.st_mode))
        throw UntrustedPath(end, "is not a file");
    if (::faccessat(AT_FDCWD, end.c_str(), R_OK, AT_EACCESS) != 0)
        throw UntrustedPath(end, errno == EACCES ? "cannot be read by this user" : engine::webkit::unexamined(errno));
}

// Where `path` leads, once it and its end pass.
fs::path resolveTo(const fs::path& path, int strict, TrustedPaths& paths, Kind kind = nullptr)
{
    try {
        const fs::path end = paths.resolve(path, strict);
        if (kind)
            kind(end, paths.look(end));
        return end;
    } catch (const UntrustedPath& unsafe) {
        throw onTheWayTo(path, unsafe);
    }
}

// The folder as a path without links, with everything in it that the web processes could load,
// which is every module there, opened by its path in that folder.
fs::path trustedFolder(const fs::path& folder, TrustedPaths& paths)
{
    const fs::path real = resolveTo(folder, 1, paths);
    std::error_code error;
    for (auto it = fs::directory_iterator(real, error); !error && it != fs::directory_iterator(); it.increment(error))
        resolveTo(it->path(), 2, paths, it->path().filename() == extensionFile ? readableModule : loadable);
    if (error)
        throw UntrustedPath(real, engine::webkit::unexamined(error.value()));
    return real;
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
        // Only what is not there at all is looked for elsewhere; what is there but cannot be
        // examined or followed is the check's to name.
        struct stat entry;
        if (::lstat((folder / extensionFile).c_str(), &entry) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            looked += (looked.empty() ? " in " : " or ") + folder.string();
            continue;
        }
        // Handed on without links, so that what was checked is what is loaded.
        TrustedPaths paths({0, ::geteuid(), self.st_uid});
        fs::path real;
        try {
            real = trustedFolder(folder, paths);
        } catch (const UntrustedPath& unsafe) {
            throw std::runtime_error("will not load the page extension from " + folder.string() + ": " + unsafe.what());
        }
        if (!g_utf8_validate(real.c_str(), -1, nullptr))
            throw std::runtime_error("cannot load the page extension from " + folder.string() + ": " + real.string() +
                                     " is not UTF-8, which the web engine needs");
        return real.string();
    }
    throw std::runtime_error("cannot find the page extension " + std::string(extensionFile) + looked);
}
