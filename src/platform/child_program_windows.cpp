/*
 * Starts the child with CreateProcessW, its standard handles tied to two pipes, and puts it in a
 * job so that it ends with this program. A reader thread passes the output through OutputLines
 * until the pipe ends, then calls `ended`. Asking the child to end closes its input, so write_line
 * gives false from then on. The destructor ends the child, then joins the reader, and only after
 * that do the handles in Native go.
 */
#include "platform/child_program.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/command_line_windows.h"
#include "platform/handle_windows.h"
#include "platform/program_run.h"
#include "platform/wide_text_windows.h"

namespace quarn {

struct ChildProgram::Native {
    UniqueHandle process;
    // Closing the last handle of the job ends the child with this program, killed or not.
    UniqueHandle job;
    std::mutex input_mutex;  // guards input (writes from several threads, and its close)
    UniqueHandle input;
    UniqueHandle output;
    std::thread reader;

    void close_input() {
        std::lock_guard lock(input_mutex);
        input.reset();
    }
};

ChildProgram::ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder, OutputLine output, std::function<void()> ended)
    : native_(std::make_unique<Native>()) {
    // Both pipes are made inheritable, then the two ends kept here are taken out again: a child
    // holding the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!::CreatePipe(&in_read, &in_write, &inherit, 0)) throw std::runtime_error("no pipe for " + program.string());
    UniqueHandle in_r(in_read), in_w(in_write);
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) throw std::runtime_error("no pipe for " + program.string());
    UniqueHandle out_r(out_read), out_w(out_write);
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    // The program's own name comes first, as the child reads the first argument as its name.
    std::wstring line = quoted_argument(program.wstring());
    for (const auto& argument : arguments) line += L' ' + quoted_argument(widen(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    PROCESS_INFORMATION process{};
    const std::wstring where = folder.wstring();
    // A process group of its own: the console's Ctrl-C reaches this program, which passes the stop on.
    if (!::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr,
                          where.empty() ? nullptr : where.c_str(), &startup, &process)) {
        throw ProgramMissing(program.string() + " cannot be started (error " + std::to_string(::GetLastError()) + ")");
    }
    native_->process.reset(process.hProcess);
    UniqueHandle thread(process.hThread);
    // The child is still suspended, so it is in the job before it runs any code, and what it
    // starts later falls under the job too. Without a job it runs all the same, only without that
    // tie.
    native_->job.reset(::CreateJobObjectW(nullptr, nullptr));
    if (native_->job.valid()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(native_->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
        ::AssignProcessToJobObject(native_->job.get(), process.hProcess);
    }
    ::ResumeThread(thread.get());
    in_r.reset();
    // While this program held a write end of the output, the reader would never see the pipe end,
    // even after the child's exit.
    out_w.reset();
    native_->input.reset(in_w.release());
    native_->output.reset(out_r.release());
    // The thread uses the bare handle, which native_ keeps open until the reader has been joined.
    native_->reader = std::thread([pipe = native_->output.get(), output = std::move(output), ended = std::move(ended)] {
        OutputLines lines(output);
        char buffer[65536];
        DWORD got = 0;
        // ReadFile fails once the last writer has closed the pipe, which is the normal way out of
        // this loop.
        while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
            lines.take(std::string_view(buffer, got));
        lines.finish();
        if (ended) ended();
    });
}

ChildProgram::~ChildProgram() {
    end_it();
    native_->close_input();
    if (native_->reader.joinable()) native_->reader.join();
}

bool ChildProgram::write_line(std::string_view line) {
    // Keeps the handle from being closed in mid-write and lines of several threads from mixing.
    std::lock_guard lock(native_->input_mutex);
    if (!native_->input.valid()) return false;
    std::string bytes(line);
    bytes += "\r\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!::WriteFile(native_->input.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote,
                         nullptr) ||
            wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

// A program without a console of its own hears no Ctrl-C: the end of its input is its stop.
void ChildProgram::ask_to_end() { native_->close_input(); }

// TerminateProcess only starts the ending, so the wait makes sure the process is gone on return; 1
// becomes its exit code.
void ChildProgram::kill() {
    ::TerminateProcess(native_->process.get(), 1);
    ::WaitForSingleObject(native_->process.get(), INFINITE);
}

std::optional<int> ChildProgram::wait_for_end(double seconds) {
    // In milliseconds: 10 seconds give 10000, and 0 takes one look without waiting.
    DWORD wait = static_cast<DWORD>(seconds * 1000);
    if (::WaitForSingleObject(native_->process.get(), wait) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(native_->process.get(), &code)) return -1;
    // Codes above the int range turn negative: 0xC0000005, an access violation, comes out as
    // -1073741819.
    return static_cast<int>(code);
}

}  // namespace quarn
