#include <windows.h>

#include <string>

#include "shell/autostart.h"

namespace quarn {

namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* RUN_VALUE = L"QUARN_Backup_Tavorin";

// Closes the registry key it owns.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_) ::RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The program's full path in double quotes, one blank, and the one switch.
std::wstring autostart_command(const std::filesystem::path& executable) {
    return L"\"" + executable.wstring() + L"\" --autostart";
}

}  // namespace

void register_autostart(const std::filesystem::path& executable) {
    if (executable.empty()) return;
    // Opened only: where the key is missing the user's system has no place for it, and none is made.
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS) return;
    const std::wstring command = autostart_command(executable);
    // A failed write is ignored: starting at log-on is a convenience.
    ::RegSetValueExW(key.get(), RUN_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

void remove_autostart() {
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return;
    // A value already gone, or one that cannot go, leaves nothing to do.
    ::RegDeleteValueW(key.get(), RUN_VALUE);
}

}  // namespace quarn
