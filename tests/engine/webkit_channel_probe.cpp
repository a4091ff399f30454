// The page channel alone in a process, for the flood tests and benchmark: lowers its descriptor
// limit to the first argument, prints the channel's name and secret a line each, and answers
// "<page>:<request>" until it is killed.
#include <glib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/webkit/channel.h"

int main(int argc, char** argv)
{
    rlimit limit{};
    if (argc != 2 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 2;
    limit.rlim_cur = std::strtoul(argv[1], nullptr, 10);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    engine::webkit::Channel channel([](std::uint64_t pageId, std::string_view request) {
        return std::to_string(pageId) + ":" + std::string(request);
    });
    std::printf("%s\n%s\n", channel.name().c_str(), channel.secret().c_str());
    std::fflush(stdout);
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}
