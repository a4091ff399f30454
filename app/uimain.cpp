#include <stdexcept>

#include "app/app_window.h"
#include "app/page_archive.h"
#include "engine/archive_holder.h"
#include "engine/failure.h"

int uimain(std::function<int()> run)
{
    // The name a user knows the program by, whatever the downloaded file is called.
    engine::setProgramName("tavrena-installer");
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
        engine::sayFailure(e.what());
        return 1;
    }
}
