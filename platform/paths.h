#pragma once
#include <string>

// Full path of the program's own file; throws "GetModuleFileName failed".
std::wstring modulePath();
// A new, empty file in the temporary folder, left in place; throws "cant GetTempPath",
// "cant GetTempFileName".
std::wstring newTempFilePath();
