/*
 * Runs the child through fork and exec, with one pipe for its input, one for its output and
 * errors, and a short-lived third that tells the constructor whether exec worked. A reader thread
 * passes the output through OutputLines until the pipe ends, then calls `ended`. Waiting, asking
 * and killing all go through Native::reap, which collects the exit status once and keeps it for
 * later calls. The destructor ends the child before it joins the reader, because the reader stops
 * only when the pipe has no writer left.
 */
#include "platform/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/program_run.h"

namespace quarn {

namespace {

void close_quietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct ChildProgram::Native {
    pid_t pid = -1;
    std::mutex input_mutex;  // guards input (writes from several threads, and its close)
    int input = -1;
    int output = -1;
    std::thread reader;
    std::mutex state_mutex;  // guards ended, exit_code
    bool ended = false;
    int exit_code = -1;

    // Reaps the child without blocking; true once it has ended.
    bool reap() {
        std::lock_guard lock(state_mutex);
        // Once collected, the pid may be given to another process, so it must not be waited for
        // again.
        if (ended) return true;
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        // With WNOHANG, waitpid gives 0 while the child still runs.
        if (got != pid) return false;
        ended = true;
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
};

ChildProgram::ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder, OutputLine output, std::function<void()> ended)
    : native_(std::make_unique<Native>()) {
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    }
    // What the child needs, made before the fork: after it only async-signal-safe calls are made.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must be complete by now: growing it later could
    // move the strings.
    for (auto& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string folder_text = folder.string();
    int report[2];  // the child writes errno here when exec fails; closed on exec
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Asked to end like any stop should this program die without passing one on.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid shows that case.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);  // the terminal's Ctrl-C reaches this program, which passes the stop on
        // The signal mask survives exec, so a SIGTERM blocked in the calling thread would
        // otherwise stay blocked in the child.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(out_pipe[1], 2);
        int error = 0;
        // A folder that cannot be entered is reported through the same pipe as a failed exec, so
        // it too ends in ProgramMissing.
        if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) error = errno;
        if (error == 0) {
            ::execv(argv[0], argv.data());
            error = errno;
        }
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(report[1]);
    if (pid < 0) {
        int error = errno;
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(report[0]);
        throw ProgramMissing(program.string() + " cannot be started: " + std::strerror(error));
    }
    int error = 0;
    ssize_t got;
    // Waits for the outcome of exec: success closes the child's end and gives 0 bytes, failure
    // gives a whole int. This program's own write end had to be closed first, or the read would
    // never see the end.
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        // The failed child is collected here, since the destructor does not run when the
        // constructor throws.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        throw ProgramMissing(program.string() + " cannot be started: " + std::strerror(error));
    }
    native_->pid = pid;
    native_->input = in_pipe[1];
    native_->output = out_pipe[0];
    // The thread holds a bare pointer to Native, which stays valid because the destructor joins it
    // before native_ is freed.
    native_->reader = std::thread([native = native_.get(), output = std::move(output), ended = std::move(ended)] {
        OutputLines lines(output);
        std::array<char, 65536> buffer;
        for (;;) {
            ssize_t read = ::read(native->output, buffer.data(), buffer.size());
            if (read < 0 && errno == EINTR) continue;
            // 0 comes when every write end is closed, so a grandchild that kept the output open
            // delays `ended` past the child's own exit.
            if (read <= 0) break;
            lines.take(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
        }
        lines.finish();
        if (ended) ended();
    });
}

ChildProgram::~ChildProgram() {
    end_it();
    {
        std::lock_guard lock(native_->input_mutex);
        close_quietly(native_->input);
    }
    if (native_->reader.joinable()) native_->reader.join();
    close_quietly(native_->output);
}

bool ChildProgram::write_line(std::string_view line) {
    // Held for the whole line, so that lines from two threads do not mix when a write takes only
    // part of the bytes.
    std::lock_guard lock(native_->input_mutex);
    if (native_->input < 0) return false;
    std::string bytes(line);
    bytes += '\n';
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL is for sockets; a pipe whose reader went gives EPIPE here, SIGPIPE being ignored.
        ssize_t wrote = ::write(native_->input, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void ChildProgram::ask_to_end() {
    if (!native_->reap()) ::kill(native_->pid, SIGTERM);
}

// Returns only after the child is collected, so its exit code is ready afterwards.
void ChildProgram::kill() {
    if (!native_->reap()) ::kill(native_->pid, SIGKILL);
    while (!native_->reap()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::optional<int> ChildProgram::wait_for_end(double seconds) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (native_->reap()) {
            std::lock_guard lock(native_->state_mutex);
            return native_->exit_code;
        }
        // Checked after reaping, so 0 seconds still takes one look at the child.
        if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace quarn
