/*
 * Starts a program with its output redirected into pipes, drains them, then collects the exit
 * code. Reading comes before waiting, since a child blocked on a full pipe would never exit. Each
 * early return hands back exit code -1 and empty texts.
 */
#include "support/run_program.h"

#include <windows.h>

#include <array>
#include <future>
#include <string>

#include "platform/command_line_windows.h"
#include "platform/handle_windows.h"
#include "platform/wide_text_windows.h"

namespace quarn::test {

namespace {

// ReadFile fails once the pipe's last write end is closed, which is the normal end here; the text
// gathered so far is returned.
std::string read_all(HANDLE reader) {
    std::string text;
    std::array<char, 65536> buffer{};
    DWORD n = 0;
    while (::ReadFile(reader, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0) {
        text.append(buffer.data(), n);
    }
    return text;
}

}  // namespace

// Standard output and standard error share one pipe unless kept apart; standard input is the null device.
ProgramRun run_program(const std::vector<std::string>& arguments, Streams streams) {
    ProgramRun run;
    if (arguments.empty()) return run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return run;
    // Both ends were created inheritable, but the child needs only the write end.
    UniqueHandle reader(read_end), writer(write_end);
    ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle error_reader, error_writer;
    if (streams == Streams::apart) {
        if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return run;
        error_reader.reset(read_end);
        error_writer.reset(write_end);
        ::SetHandleInformation(error_reader.get(), HANDLE_FLAG_INHERIT, 0);
    }
    UniqueHandle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));

    std::wstring command_line;
    for (const auto& argument : arguments)
        command_line += (command_line.empty() ? L"" : L" ") + quoted_argument(widen(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = writer.get();
    startup.hStdError = streams == Streams::apart ? error_writer.get() : writer.get();
    PROCESS_INFORMATION started{};
    // With no application name given, Windows takes the program from the start of the command line
    // and searches the PATH. CreateProcessW may modify that buffer, hence the mutable data().
    // Handle inheritance must be TRUE for the child to receive the redirected streams.
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &started)) {
        return run;
    }
    UniqueHandle process(started.hProcess), thread(started.hThread);
    // The child holds the only write ends now, so the reads below end with it.
    writer.reset();
    error_writer.reset();
    // Both pipes at once: a program that fills one while the other is read would wait for ever.
    std::future<std::string> errors;
    // With shared streams there is no error pipe: the future stays invalid and run.errors empty.
    if (error_reader.valid()) errors = std::async(std::launch::async, read_all, error_reader.get());
    run.output = read_all(reader.get());
    if (errors.valid()) run.errors = errors.get();
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    // Codes above the int range turn negative: 0xC0000005, an access violation, becomes
    // -1073741819.
    if (::GetExitCodeProcess(process.get(), &code)) run.exit_code = static_cast<int>(code);
    return run;
}

}  // namespace quarn::test
