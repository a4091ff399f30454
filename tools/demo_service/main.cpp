// tavrena-demo-service prepare <folder>          makes the working folder of a local deployment
// tavrena-demo-service serve <folder> [port]      runs its update service and download host
//                                                  (port 0: a free one, written to service/ready)
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "tools/demo_service/service.h"
#include "tools/demo_service/work_folder.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tavrena-demo-service prepare <folder>\n"
                         "       tavrena-demo-service serve <folder> [port]\n");
    return 2;
}

// service/ready holds the port, written whole before it appears.
void announce(const demo::ServiceOptions& options)
{
    std::printf("serving on 127.0.0.1-3:%u (update service) and 127.0.0.4:%u (download host)\n",
                static_cast<unsigned>(options.port), static_cast<unsigned>(options.port));
    std::fflush(stdout);
    const auto ready = options.work.serviceDir() / "ready";
    std::ofstream(ready.string() + ".new") << options.port << '\n';
    std::filesystem::rename(ready.string() + ".new", ready);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const demo::WorkFolder work{std::filesystem::absolute(argv[2])};
    try {
        if (std::strcmp(argv[1], "prepare") == 0 && argc == 3) {
            demo::prepare(work);
            return 0;
        }
        if (std::strcmp(argv[1], "serve") == 0 && argc <= 4) {
            demo::ServiceOptions options{work};
            if (argc == 4)
                options.port = static_cast<std::uint16_t>(std::stoul(argv[3]));
            std::filesystem::remove(work.serviceDir() / "ready");
            demo::serve(options, announce);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrena-demo-service: %s\n", e.what());
        return 1;
    }
    return usage();
}
