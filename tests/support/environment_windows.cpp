/*
 * Implements the fixtures' helpers with Windows calls and works around Wine where it behaves
 * differently. Names are converted between UTF-8 and wide text at the border. Links are first
 * tried through the system and then through the Linux ln; a link remembers which way it was made,
 * because its removal has to go the same way. Linux programs started here cannot be waited for, so
 * their effect is polled for in the file system.
 */
#include "support/environment.h"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "platform/wide_text_windows.h"
#include "support/wait.h"

namespace quarn::test {

// The process's own environment block, which the program reads and child processes inherit.
std::optional<std::string> get_environment(const std::string& name) {
    std::wstring wide_name = widen(name);
    ::SetLastError(ERROR_SUCCESS);
    // Without a buffer the call returns the size including the closing null: "abc" gives 4. The
    // second call returns 3, the length without it, and the string is cut to that.
    DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // Zero can also come from a variable that exists but is empty, so the error code, reset
    // beforehand, tells the two apart.
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(length);
    return narrow(value);
}

// Both copies: the system's block, and the C runtime's (which TZ and getenv read).
void set_environment(const std::string& name, const std::optional<std::string>& value) {
    std::wstring wide_name = widen(name);
    std::wstring wide_value = value ? widen(*value) : std::wstring();
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());  // an empty value removes it here
    ::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
}

bool permissions_bind_us() { return false; }

bool links_can_be_made() { return false; }

namespace {

// The Linux name of a path under Wine; std::nullopt elsewhere.
std::optional<std::string> linux_name(const std::filesystem::path& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // Wine's kernel32 exports this function and Windows' own does not, so the lookup also detects
    // Wine.
    auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return std::nullopt;
    char* name = unix_name(std::filesystem::absolute(path).c_str());
    if (!name) return std::nullopt;
    // The name was allocated on the process heap by Wine, so it is copied and then given back with
    // HeapFree.
    std::string converted(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return converted;
}

bool entry_exists(const std::filesystem::path& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts a Linux program under Wine, which gives back no handle to wait on it.
bool start_linux_program(const std::wstring& command_line) {
    // CreateProcessW may write into the command line, so it needs a copy of its own.
    std::wstring line = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return false;
    }
    if (started.hThread) ::CloseHandle(started.hThread);
    if (started.hProcess) ::CloseHandle(started.hProcess);
    return true;
}

}  // namespace

TestLink::TestLink(std::filesystem::path link, const std::filesystem::path& target) : link_(std::move(link)) {
    // A relative target counts from the link's folder, not from the current one. Windows needs to
    // be told whether the link leads to a folder, hence the lookup.
    std::filesystem::path resolved = target.is_absolute() ? target : link_.parent_path() / target;
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                  (std::filesystem::is_directory(resolved) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    // The reported success is not enough; the link must also be there.
    if (::CreateSymbolicLinkW(link_.c_str(), target.c_str(), flags) && entry_exists(link_)) {
        made_ = true;
        return;
    }
    std::optional<std::string> link_name = linux_name(link_);
    // A relative target stays relative, merely with forward slashes, so that ln stores it as
    // given.
    std::optional<std::string> target_name = target.is_absolute() ? linux_name(target) : target.generic_string();
    if (!link_name || !target_name) return;
    through_linux_ = true;
    // ln runs on its own after the start, so the link counts as made once it shows up.
    made_ = start_linux_program(L"Z:\\bin\\ln -s \"" + widen(*target_name) + L"\" \"" + widen(*link_name) + L"\"") &&
            wait_until([&] { return entry_exists(link_); });
}

TestLink::~TestLink() {
    if (!made_) return;
    if (!through_linux_) {
        // A link to a folder goes with RemoveDirectoryW and a link to a file with DeleteFileW.
        // Trying both saves remembering the kind.
        if (!::RemoveDirectoryW(link_.c_str())) ::DeleteFileW(link_.c_str());
        return;
    }
    // Wine's RemoveDirectoryW would remove the folder that the link leads to.
    std::optional<std::string> link_name = linux_name(link_);
    if (link_name && start_linux_program(L"Z:\\bin\\rm -f \"" + widen(*link_name) + L"\"")) {
        wait_until([&] { return !entry_exists(link_); });
    }
}

bool case_only_renames_take_effect() {
    // Wine's ntdll alone exports its version.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return !ntdll || !::GetProcAddress(ntdll, "wine_get_version");
}

void set_modification_time(const std::filesystem::path& path, std::chrono::sys_time<std::chrono::nanoseconds> moment) {
    // 100-nanosecond steps since 1601 (in nanoseconds that span would overflow).
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // The added number is the span from 1601 to 1970, so the start of 1970 gives
    // 116444736000000000 and one second later gives 10000000 more.
    auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<Ticks>(moment.time_since_epoch()).count() +
                                            116'444'736'000'000'000LL);
    // FILETIME takes the 64-bit count as a low and a high half.
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool set = handle != INVALID_HANDLE_VALUE && ::SetFileTime(handle, nullptr, nullptr, &time);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    if (!set) throw std::runtime_error("cannot set the modification time");
}

std::filesystem::path make_temporary_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder = base / (widen(prefix) + std::to_wstring(random() % 1000000000));
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        // Another name is tried just when this one is taken; other errors would repeat, so they
        // end the loop.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace quarn::test
