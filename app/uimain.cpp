#include <cstdio>
#include <stdexcept>

#include "app/app_window.h"
#include "app/page_archive.h"
#include "engine/archive_holder.h"

int uimain(std::function<int()> run)
{
    try {
        if (!sciter::archive::instance().open(pageArchiveData(), pageArchiveSize()))
            throw std::runtime_error("cant open archive");
        // From here the engine's references own the window object.
        auto* window = new sciter::AppWindow();
        const int result = window->openUi();
        run();
        return result;
    } catch (const std::exception& e) {
        // The one line a user sees when the program cannot go on, the window never shown.
        std::fprintf(stderr, "tavrena-installer: %s\n", e.what());
        return 1;
    }
}
