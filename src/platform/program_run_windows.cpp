/*
 * Runs a program through CreateProcessW and searches the PATH for executables. run_program builds
 * one quoted command line, hands the child the write ends of two pipes, and drains the read ends
 * on two threads while the calling thread waits for the process and watches for a stop request.
 * Both threads are joined before their strings are used, and only then is standard error split
 * into lines for the callback.
 */
#include "platform/program_run.h"

#include <windows.h>

#include <thread>

#include "platform/command_line_windows.h"
#include "platform/environment.h"
#include "platform/handle_windows.h"
#include "platform/wide_text_windows.h"

namespace quarn {

namespace {

// Reads a pipe to its end on a thread of its own.
std::thread reader(HANDLE pipe, std::string& into) {
    // `into` is captured by reference: it must outlive the thread, and nobody else may touch it
    // before the join.
    return std::thread([pipe, &into] {
        char buffer[65536];
        DWORD got = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
    });
}

}  // namespace

// Windows passes one command line that the program splits itself, so each argument is quoted by
// the usual C runtime rules. An empty argument becomes "" and still counts as one.
std::wstring quoted_argument(const std::wstring& argument) {
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        // Backslashes are held back because their meaning depends on what follows: a\b stays as it
        // is, while a\"b becomes a\\\"b.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const ErrorLine& error_line, std::stop_token stop) {
    // Makes the handles inheritable, which the child needs to use them; the read ends lose that
    // flag below, so they stay with this process.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) throw std::runtime_error("no pipe for " + program.string());
    // Owned at once, so that a failure of the second pipe still closes the first.
    UniqueHandle out_r(out_read), out_w(out_write);
    if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) throw std::runtime_error("no pipe for " + program.string());
    UniqueHandle err_r(err_read), err_w(err_write);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    UniqueHandle null_in(
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    std::wstring line = quoted_argument(program.wstring());
    // line.data() is passed below because CreateProcessW may write into its command-line buffer,
    // so this must be a modifiable string.
    for (const auto& argument : arguments) line += L' ' + quoted_argument(widen(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in.get();
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        throw ProgramMissing(program.string() + " cannot be started (error " + std::to_string(::GetLastError()) + ")");
    }
    UniqueHandle process_handle(process.hProcess), thread_handle(process.hThread);
    // With the parent's write ends closed, the readers see the end of the pipes once the child's
    // copies are gone.
    out_w.reset();
    err_w.reset();

    ProgramResult result;
    std::string errors;
    // Both pipes are drained while the process runs: a full one would block the program's writes,
    // and the wait below might never end.
    std::thread out_thread = reader(out_read, result.output);
    std::thread err_thread = reader(err_read, errors);
    // Wakes every 20 ms to look at `stop`. After TerminateProcess the loop goes on until the
    // process has really ended.
    while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        if (stop.stop_requested()) {
            result.stopped = true;
            ::TerminateProcess(process.hProcess, 1);
        }
    }
    // The pipes end with the process (rclone starts no programs that would inherit them).
    out_thread.join();
    err_thread.join();
    DWORD code = 0;
    // The 1 given to TerminateProcess is never reported: a stopped run keeps -1.
    if (!result.stopped && ::GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
    // Standard error is told once the program has ended: its lines are for the reasons, not progress.
    std::size_t start = 0;
    // "a\r\n\r\nb" gives "a", an empty line and "b"; a final line break adds no extra line.
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string_view piece = std::string_view(errors).substr(start, end - start);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (error_line) error_line(piece);
        start = end + 1;
    }
    return result;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    std::wstring path = widen(environment_value("PATH"));
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        if (!folder.empty()) {
            // The name must come without its extension, since ".exe" is always added: "rclone"
            // looks for rclone.exe.
            std::filesystem::path candidate = std::filesystem::path(folder) / (widen(name) + L".exe");
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string rclone_install_hint() {
    return "download rclone for Windows from https://rclone.org/downloads/ and put rclone.exe on the PATH, or name "
           "it with 'quarn settings set rclone_path PATH'";
}

}  // namespace quarn
