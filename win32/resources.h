#pragma once
// Resources compiled into the program, as a resource compiler would leave them: the program
// registers them at start (before main) and LoadIconW looks them up.
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "win32/types.h"

namespace win32 {

// One image of an icon group: PNG bytes of a square image and its edge in pixels.
struct IconImage {
    int size;
    const BYTE* png;
    std::size_t length;
};

// Adds (or replaces) the icon group with this id.
void registerIconGroup(WORD id, std::vector<IconImage> images);

// The images of an icon that LoadIconW gave; empty for any other handle.
std::vector<IconImage> iconImages(HICON icon);

// Registers an icon group from a static object's constructor:
//   static win32::IconGroupRegistrar icon{101, {{16, icon16, icon16_size}, ...}};
struct IconGroupRegistrar {
    IconGroupRegistrar(WORD id, std::initializer_list<IconImage> images) { registerIconGroup(id, images); }
};

}  // namespace win32
