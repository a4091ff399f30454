#include "app/app_window.h"

int main()
{
    SciterExec(SCITER_APP_INIT, 0, 0);
    const int result = uimain([] { return static_cast<int>(SciterExec(SCITER_APP_RUN, 0, 0)); });
    SciterExec(SCITER_APP_SHUTDOWN, 0, 0);
    return result;
}
