// The program as the local deployment builds it. One addition for the end-to-end tests:
// TAVRENA_TIME_SCALE (a factor such as 0.1) shortens every wait and time limit, so that the
// six attempts of a failing download end in seconds instead of minutes.
#include <cstdlib>

#include "app/app_window.h"
#include "platform/timebase.h"

int main()
{
    if (const char* scale = std::getenv("TAVRENA_TIME_SCALE"); scale && std::atof(scale) > 0)
        timebase::setScale(std::atof(scale));
    SciterExec(SCITER_APP_INIT, 0, 0);
    const int result = uimain([] { return static_cast<int>(SciterExec(SCITER_APP_RUN, 0, 0)); });
    SciterExec(SCITER_APP_SHUTDOWN, 0, 0);
    return result;
}
