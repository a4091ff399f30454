#pragma once
// Where the web processes load the page extension from. WebKit loads every module of that
// folder into processes that hold the page channel's secret, so a folder is taken only where no
// other user could have put code or could swap what is there.
#include <string>

namespace engine::webkit {

// The folder, as a path without links. Throws std::runtime_error with the line to show when
// there is no extension, or when anything on the way to the folder or to any entry of it (each
// folder, each link of a chain, what the chain ends at) is owned by a user other than root, this
// user and the owner of the program's file, or is writable by other users (a folder walked
// through may be, with the sticky bit: then no other user can move what is in it).
std::string extensionFolder();

}  // namespace engine::webkit
