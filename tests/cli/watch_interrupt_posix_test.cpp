// `quarn watch` as a real process, ended by a real SIGINT (Ctrl-C in a terminal).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "support/sandbox.h"
#include "support/wait.h"

extern char** environ;

namespace quarn {
namespace {

using namespace std::chrono_literals;

// The command with its output in a file, started with SIGINT at its default; killed and reaped
// when the object goes, should it still run.
class WatchProcess {
public:
    WatchProcess(const std::filesystem::path& output, std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, interrupt;
        sigemptyset(&none);
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &interrupt);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int failed = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start " + arguments.at(0));
    }
    WatchProcess(const WatchProcess&) = delete;
    WatchProcess& operator=(const WatchProcess&) = delete;
    ~WatchProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    void interrupt() const { ::kill(pid_, SIGINT); }
    // The wait status once the process has ended within `deadline`; nothing when it still runs.
    std::optional<int> ended_within(std::chrono::milliseconds deadline) {
        int status = 0;
        if (!test::wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, deadline)) return std::nullopt;
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

class WatchInterrupt : public test::SandboxTest {};

TEST_F(WatchInterrupt, CtrlCEndsTheWatchAndAnArmingCallWithinHalfASecondWithExitZero) {
    test::write_file(home() / ".local" / "share" / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds" / "w1" /
                         "levelname.txt",
                     "My World");
    const std::vector<std::vector<std::string>> commands = {
        {"watch", "My World"},
        {"call", "toggle_auto_pilot", "true", "\"My World\"", "\"\""},
        {"call", "toggle_auto_pilot", "true"},  // world and channel may be left off: null
    };
    for (std::vector<std::string> command : commands) {
        const std::string shown = command[0] + " " + command[1];
        command.insert(command.begin(), QUARN_CLI_PATH);
        const auto output = root() / "watch.out";
        WatchProcess watch(output, command);
        // The armed line comes after the interrupt is caught and the loop is on its way to its
        // 5-second wait between cycles.
        const std::string armed = "Auto-Pilot Armed. Scanning memory hooks...\n";
        ASSERT_TRUE(test::wait_until([&] { return test::read_file(output) == armed; }))
            << shown << ": " << test::read_file(output);

        watch.interrupt();
        std::optional<int> status = watch.ended_within(500ms);
        ASSERT_TRUE(status.has_value()) << shown << ": still running half a second after SIGINT";
        ASSERT_TRUE(WIFEXITED(*status)) << shown << ": ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << shown;
        EXPECT_EQ(test::read_file(output), armed + "Auto-Pilot Disabled. System Ready.\n") << shown;
    }
}

}  // namespace
}  // namespace quarn
