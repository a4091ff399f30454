// The program as the local deployment builds it, with two additions for the end-to-end tests:
// TAVRENA_E2E_PORT, the port the deployment's service bound for this run (so that walks of two
// build trees can run at once), and TAVRENA_TIME_SCALE (a factor such as 0.1) that shortens every
// wait and time limit, so that the six attempts of a failing download end in seconds.
#include <cstdio>
#include <cstdlib>

#include "app/app_window.h"
#include "net/endpoints.h"
#include "platform/timebase.h"

int main()
{
    const char* port = std::getenv("TAVRENA_E2E_PORT");
    if (!port || !*port) {
        std::fprintf(stderr, "tavrena-installer-demo: TAVRENA_E2E_PORT names no port\n");
        return 2;
    }
    auto endpoints = updateEndpoints();
    for (auto& endpoint : endpoints)
        endpoint.port = port;
    setUpdateEndpointsForTest(std::move(endpoints));

    if (const char* scale = std::getenv("TAVRENA_TIME_SCALE"); scale && std::atof(scale) > 0)
        timebase::setScale(std::atof(scale));
    SciterExec(SCITER_APP_INIT, 0, 0);
    const int result = uimain([] { return static_cast<int>(SciterExec(SCITER_APP_RUN, 0, 0)); });
    SciterExec(SCITER_APP_SHUTDOWN, 0, 0);
    return result;
}
