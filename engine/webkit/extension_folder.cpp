#include "engine/webkit/extension_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/webkit/trusted_path.h"

namespace fs = std::filesystem;

namespace {

constexpr char extensionFile[] = "tavrena_webkit_extension.so";

bool inside(const fs::path& path, const fs::path& folder)
{
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// The folder as a path without links, with everything in it that the web processes could load,
// which is every module there, opened by its path in that folder.
fs::path trustedFolder(const fs::path& folder, engine::webkit::TrustedPaths& paths)
{
    const fs::path real = paths.resolve(folder, 1);
    std::error_code error;
    for (auto it = fs::directory_iterator(real, error); !error && it != fs::directory_iterator(); it.increment(error))
        paths.resolve(it->path(), 2);
    if (error)
        throw engine::webkit::UntrustedPath(real.string() + " cannot be examined");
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
        if (!fs::is_regular_file(folder / extensionFile, error)) {
            looked += (looked.empty() ? " in " : " or ") + folder.string();
            continue;
        }
        // Handed on without links, so that what was checked is what is loaded.
        TrustedPaths paths({0, ::geteuid(), self.st_uid});
        try {
            return trustedFolder(folder, paths).string();
        } catch (const UntrustedPath& unsafe) {
            throw std::runtime_error("will not load the page extension from " + folder.string() + ": " + unsafe.what());
        }
    }
    throw std::runtime_error("cannot find the page extension " + std::string(extensionFile) + looked);
}
