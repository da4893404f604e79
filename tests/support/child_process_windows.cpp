#include "support/child_process.h"

#include <windows.h>

#include <stdexcept>

#include "platform/handle_windows.h"

namespace quarn::test {

// The process is known by its id only; the handle that ends it is opened again in the destructor.
ChildProcess::ChildProcess(const std::filesystem::path& program, std::vector<std::string> arguments) {
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        command_line += L" \"" + std::filesystem::path(arguments[i]).wstring() + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        throw std::runtime_error("cannot start " + program.string());
    }
    // The image name is the program file's from the start: there is nothing to wait for.
    UniqueHandle process(started.hProcess), thread(started.hThread);
    pid_ = static_cast<pid_t>(started.dwProcessId);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid_)));
    if (!process.valid()) return;
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 10'000);
}

std::filesystem::path sleeper_named(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    std::filesystem::path program = folder / name;
    std::filesystem::copy_file(QUARN_SLEEPER_PATH, program, std::filesystem::copy_options::overwrite_existing);
    return program;
}

ChildProcess start_process_named(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path program = sleeper_named(folder, name);
    return ChildProcess(program, {program.string()});
}

}  // namespace quarn::test
