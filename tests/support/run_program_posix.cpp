/*
 * Starts a child with its output on one or two pipes, drains them to their end, and only then
 * waits for the exit status. That order matters, since a child blocked on a full pipe would never
 * exit. The parent must also close its own write ends before reading, because a pipe reports its
 * end only when the last writer has gone.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <future>
#include <stdexcept>

extern char** environ;

namespace quarn::test {

namespace {

std::string read_all(int descriptor) {
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        // An interrupted read is retried; any other error ends the text like end of file does.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return text;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& arguments, Streams streams) {
    // The spawn call wants mutable char pointers, so argv points into these copies, which must
    // outlive it.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out_ends[2];
    int err_ends[2] = {-1, -1};
    if (::pipe(out_ends) != 0) throw std::runtime_error("cannot make a pipe");
    if (streams == Streams::apart && ::pipe(err_ends) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, streams == Streams::apart ? err_ends[1] : out_ends[1], 2);
    // Actions run in the order added, so the originals are closed only after being duplicated onto
    // 1 and 2. The -1 entries stand for an error pipe that was not made.
    for (int end : {out_ends[0], out_ends[1], err_ends[0], err_ends[1]}) {
        if (end >= 0) posix_spawn_file_actions_addclose(&actions, end);
    }
    pid_t pid = -1;
    int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_ends[1]);
    if (err_ends[1] >= 0) ::close(err_ends[1]);
    if (failed != 0) {
        ::close(out_ends[0]);
        if (err_ends[0] >= 0) ::close(err_ends[0]);
        throw std::runtime_error("cannot start " + arguments.at(0));
    }

    ProgramRun run;
    // Both pipes at once: a program that fills one while the other is read would wait for ever.
    std::future<std::string> errors;
    if (err_ends[0] >= 0) errors = std::async(std::launch::async, read_all, err_ends[0]);
    run.output = read_all(out_ends[0]);
    if (errors.valid()) run.errors = errors.get();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child that exits with 3 gives 3; one killed by a signal keeps the default -1.
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

}  // namespace quarn::test
