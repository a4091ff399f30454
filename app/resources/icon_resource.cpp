// Icon group 101, the window's icon, as a resource compiler would leave it in the program.
#include "win32/resources.h"

extern "C" const unsigned char tavrena_icon_16[];
extern "C" const unsigned int tavrena_icon_16_size;
extern "C" const unsigned char tavrena_icon_32[];
extern "C" const unsigned int tavrena_icon_32_size;
extern "C" const unsigned char tavrena_icon_48[];
extern "C" const unsigned int tavrena_icon_48_size;
extern "C" const unsigned char tavrena_icon_256[];
extern "C" const unsigned int tavrena_icon_256_size;

namespace {

const win32::IconGroupRegistrar appIcon{101,
                                        {
                                            {16, tavrena_icon_16, tavrena_icon_16_size},
                                            {32, tavrena_icon_32, tavrena_icon_32_size},
                                            {48, tavrena_icon_48, tavrena_icon_48_size},
                                            {256, tavrena_icon_256, tavrena_icon_256_size},
                                        }};

}  // namespace
