#pragma once
// Where the web processes load the page extension from. WebKit loads every module of that
// folder, each opened by its path there, into processes that hold the page channel's secret, so
// a folder is taken only where no other user could have put code or could swap what is there.
#include <string>

namespace engine::webkit {

// The folder, as a path without links. The folder and every entry of it must pass the rule of
// TrustedPaths (trusted_path.h), owned by root, this user or the owner of the program's file,
// with each entry and the folder that holds it strict; every entry must lead to a file or a
// folder (anything else could hold a web process that opens it), the extension to a file that
// this user can read; and the folder's path must be UTF-8, which the web engine needs. Throws
// std::runtime_error with the line to show otherwise, or when there is no extension.
std::string extensionFolder();

}  // namespace engine::webkit
