/*
 * Starts a program with posix_spawn, gathers what it writes through two pipes and reaps it; also
 * searches the PATH. run_program gives the child the write ends, closes its own copies, then polls
 * both read ends in one loop on the calling thread. Standard output piles up in the result, while
 * standard error goes through split_lines to the callback. The loop normally ends when both pipes
 * close, or two seconds after a stop request that the program has outlasted; waitpid then collects
 * the exit status.
 */
#include "platform/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/environment.h"

extern char** environ;

namespace quarn {

namespace {

// A pipe's two ends, closed when it goes.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        // O_CLOEXEC keeps these descriptors from staying open in the started program; the copies
        // that dup2 makes as 1 and 2 do not carry the flag and survive.
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    // Setting the end to -1 lets run_program close it early and the destructor skip it later, when
    // the number may belong to another file.
    void close_end(int which) {
        if (ends[which] >= 0) ::close(ends[which]);
        ends[which] = -1;
    }
};

// Hands out whole lines of what arrives in pieces.
void split_lines(std::string& pending, const ErrorLine& error_line, bool last) {
    std::size_t start = 0;
    // With "ab\ncd" pending this hands out "ab" and keeps "cd"; a later "e\n" completes it as
    // "cde".
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        if (error_line) error_line(std::string_view(pending).substr(start, end - start));
    }
    pending.erase(0, start);
    if (last && !pending.empty()) {
        if (error_line) error_line(pending);
        pending.clear();
    }
}

}  // namespace

ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const ErrorLine& error_line, std::stop_token stop) {
    Pipe out, err;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.ends[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err.ends[1], 2);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once argv_text is complete: another insertion could move the strings
    // and leave them dangling.
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so the reason comes from `failed`, not errno.
    if (failed != 0) throw ProgramMissing(program.string() + " cannot be started: " + std::strerror(failed));
    // While this process held a write end, the read end would never report its end, even after the
    // program exits.
    out.close_end(1);
    err.close_end(1);

    ProgramResult result;
    std::string pending;
    bool out_open = true, err_open = true;
    auto drain = [&](int fd, bool is_out) {
        std::array<char, 65536> buffer;
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // False on end of pipe or a read error; the caller stores it as the open flag, which takes
        // the pipe out of the loop.
        if (got <= 0) return false;
        if (is_out) {
            result.output.append(buffer.data(), static_cast<std::size_t>(got));
        } else {
            pending.append(buffer.data(), static_cast<std::size_t>(got));
            split_lines(pending, error_line, false);
        }
        return true;
    };
    using namespace std::chrono;
    steady_clock::time_point stop_asked{};
    while (out_open || err_open) {
        if (stop.stop_requested() && !result.stopped) {
            result.stopped = true;
            stop_asked = steady_clock::now();
            ::kill(pid, SIGTERM);
        }
        // A program that ignores SIGTERM, or leaves a child holding the pipes, is not waited for.
        if (result.stopped && steady_clock::now() - stop_asked > seconds(2)) {
            ::kill(pid, SIGKILL);
            break;
        }
        // poll ignores a negative descriptor and leaves its revents 0, so a finished pipe keeps
        // its index without waking the loop.
        std::array<pollfd, 2> fds{pollfd{out_open ? out.ends[0] : -1, POLLIN, 0},
                                  pollfd{err_open ? err.ends[0] : -1, POLLIN, 0}};
        // The 20 ms limit lets a silent program's stop request and kill deadline be looked at
        // again.
        int ready = ::poll(fds.data(), fds.size(), 20);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // POLLHUP can come with bytes still unread, so only a read returning 0 closes the pipe.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) out_open = drain(out.ends[0], true);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) err_open = drain(err.ends[0], false);
    }
    split_lines(pending, error_line, true);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // After a stop the code stays -1, even if the program answered SIGTERM with a normal exit.
    if (!result.stopped && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    std::string path = environment_value("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        // "/usr/bin::/bin" yields "/usr/bin", "" and "/bin"; the empty entry is skipped, not taken
        // as the current folder.
        std::string folder = path.substr(start, end - start);
        if (!folder.empty()) {
            std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string rclone_install_hint() { return "install the Debian package rclone (sudo apt install rclone)"; }

}  // namespace quarn
