#pragma once
// A real process started by a test, killed and reaped when the object goes.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarn::test {

class ChildProcess {
public:
    // Runs `program` with `arguments` (arguments[0] is what the process sees as its own name) and
    // returns once the new program runs under that name.
    ChildProcess(const std::filesystem::path& program, std::vector<std::string> arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Copies /bin/sleep to `folder`/`name`, so that a process can run under exactly that name.
std::filesystem::path sleeper_named(const std::filesystem::path& folder, const std::string& name);

// A process named `name` (by its program file) that sleeps until the test ends.
ChildProcess start_process_named(const std::filesystem::path& folder, const std::string& name);

}  // namespace quarn::test
