#pragma once
// Programs run by tests and benchmarks as child processes, and the processes they start.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A program started with changes to its environment (an empty value unsets a variable), its
// stderr going to a file; with arguments, in a folder when one is given. Killed with the object
// if it still runs.
class Child {
public:
    Child(const std::filesystem::path& program, const std::map<std::string, std::string>& env,
          const std::filesystem::path& errors, const std::vector<std::string>& arguments = {},
          const std::filesystem::path& folder = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once the program has ended (-1 when a signal ended it); nothing when it
    // still runs after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // What it wrote on stderr so far.
    std::string errors() const;

private:
    pid_t pid_ = -1;
    std::optional<int> code_;
    std::filesystem::path errors_;
};

// The processes below `parent`, at any depth.
std::vector<pid_t> descendants(pid_t parent);

}  // namespace testsupport
