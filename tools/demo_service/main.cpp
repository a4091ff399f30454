// tavrena-demo-service prepare <folder>          makes the working folder of a local deployment
// tavrena-demo-service serve <folder> [port]      runs its update service and download host
#include <cstdio>
#include <cstring>
#include <exception>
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

void announce(const demo::ServiceOptions& options)
{
    std::printf("serving on 127.0.0.1-3:%u (update service) and 127.0.0.4:%u (download host)\n",
                static_cast<unsigned>(options.port), static_cast<unsigned>(options.port));
    std::fflush(stdout);
    std::FILE* ready = std::fopen((options.work.serviceDir() / "ready").c_str(), "w");
    if (ready)
        std::fclose(ready);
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
