/*
 * Inspects and changes one value, and the key around it, under the current user's registry hive,
 * so that tests can arrange the state before the tested code runs and check it afterwards.
 */
#include "support/run_key_windows.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace quarn::test {

namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* RUN_VALUE = L"QUARN_Backup_Tavorin";

}  // namespace

std::optional<std::wstring> run_value() {
    DWORD type = 0, size = 0;
    // The null buffer asks only for the size in bytes. Accepting any type here separates a missing
    // value from one of the wrong type, which the second call reports.
    if (::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE, RRF_RT_REG_SZ, &type, text.data(), &size) !=
        ERROR_SUCCESS) {
        return L"<not a string>";
    }
    // The size counts bytes including the terminator: "abc" takes 8 bytes, so 4 characters,
    // trimmed to 3.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

bool run_key_exists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

void make_run_key() {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

void remove_run_value() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, RUN_VALUE); }

// Deletion fails, and the test with it, when the key is missing or has subkeys.
void remove_run_key() { ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, RUN_KEY), ERROR_SUCCESS); }

}  // namespace quarn::test
