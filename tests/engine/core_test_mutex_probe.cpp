// Helper process of the mutex test: creates the named mutex, prints GetLastError, then holds
// the handle until its input closes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "win32/mutex.h"
#include "win32/utf.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const auto name = win32::toWide(argv[1]);
    CreateMutexW(nullptr, TRUE, name->c_str());
    std::printf("%u\n", static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
