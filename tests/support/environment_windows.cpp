#include "support/environment.h"

#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "platform/wide_text_windows.h"

namespace quarn::test {

// The process's own environment block, which the program reads and child processes inherit.
std::optional<std::string> get_environment(const std::string& name) {
    std::wstring wide_name = widen(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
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

void set_modification_time(const std::filesystem::path& path, std::chrono::sys_time<std::chrono::nanoseconds> moment) {
    // 100-nanosecond steps since 1601 (in nanoseconds that span would overflow).
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<Ticks>(moment.time_since_epoch()).count() +
                                            116'444'736'000'000'000LL);
    FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace quarn::test
