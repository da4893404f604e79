#include "support/https_gateway.h"

#include <windows.h>

#include <stdexcept>

#include "platform/wide_text_windows.h"

namespace quarn::test {

// Under Wine, CreateProcess starts a Linux program as well, but gives back no handle to wait on
// or end it with: the script ends itself once the test removes its lifeline file.
GatewayScript::GatewayScript(const std::vector<std::string>& arguments) {
    // The source folder's name is a Linux one already.
    std::wstring command_line =
        L"Z:\\usr\\bin\\python3 \"" + widen(QUARN_SOURCE_DIR "/tests/support/https_gateway.py") + L"\"";
    for (const auto& argument : arguments) command_line += L" \"" + widen(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        throw std::runtime_error("cannot start the test gateway's script (it needs Wine's python3)");
    }
    if (started.hThread) ::CloseHandle(started.hThread);
    if (started.hProcess) ::CloseHandle(started.hProcess);
}

GatewayScript::~GatewayScript() = default;

std::string GatewayScript::script_path(const std::filesystem::path& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) throw std::runtime_error("the test gateway runs only under Wine");
    char* name = unix_name(std::filesystem::absolute(path).c_str());
    if (!name) throw std::runtime_error("no Linux name for " + path.string());
    std::string converted(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return converted;
}

}  // namespace quarn::test
