/*
 * Starts the Python script with posix_spawn, its standard streams tied to /dev/null, and keeps its
 * process id for the destructor to kill and reap. Paths need no translation here.
 */
#include "support/https_gateway.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace quarn::test {

GatewayScript::GatewayScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/python3", QUARN_SOURCE_DIR "/tests/support/https_gateway.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, so argv must stay unchanged until the spawn
    // has returned.
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number directly, and it does not search PATH, hence the
    // absolute interpreter path.
    int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start the test gateway's script");
    process_ = pid;
}

// Ended at once rather than by its lifeline, and reaped.
GatewayScript::~GatewayScript() {
    const auto pid = static_cast<pid_t>(process_);
    ::kill(pid, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; without it the killed child would remain
    // a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

std::string GatewayScript::script_path(const std::filesystem::path& path) { return path.string(); }

}  // namespace quarn::test
