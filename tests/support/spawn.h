#pragma once
// Starts a command (looked up on PATH) with the environment and file actions given.
#include <spawn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline pid_t spawnProgram(const std::vector<std::string>& command, char** envp, posix_spawn_file_actions_t* files)
{
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], files, nullptr, argv.data(), envp) != 0)
        throw std::runtime_error("cannot start " + command[0]);
    return pid;
}

}  // namespace testsupport
