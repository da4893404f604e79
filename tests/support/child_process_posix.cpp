/*
 * Starts a program with posix_spawn and leaves the constructor normally only once /proc shows the
 * child's own first argument, so a test can look the process up by name at once. The destructor
 * kills and reaps it. The named sleepers are copies of /bin/sleep under another file name.
 */
#include "support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "support/sandbox.h"
#include "support/wait.h"

extern char** environ;

namespace quarn::test {

namespace {

std::string first_argument_of(pid_t pid) {
    // The arguments are separated by NUL bytes, so the first one ends at the first NUL.
    std::string cmdline = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "cmdline");
    return cmdline.substr(0, cmdline.find('\0'));
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers lead into `arguments`, which must not change before the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int failed = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) throw std::runtime_error("cannot start " + program.string());
    // Until exec has happened the child still carries the test program's name.
    if (!wait_until([&] { return first_argument_of(pid_) == arguments.at(0); })) {
        throw std::runtime_error("the child never ran as " + arguments.at(0));
    }
}

ChildProcess::~ChildProcess() {
    // kill() with 0 or -1 would signal a whole group or every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::filesystem::path sleeper_named(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    std::filesystem::path program = folder / name;
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    return program;
}

ChildProcess start_process_named(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path program = sleeper_named(folder, name);
    // The sleep lasts 600 seconds at most; the destructor ends it sooner.
    return ChildProcess(program, {program.string(), "600"});
}

}  // namespace quarn::test
