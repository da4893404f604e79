#include "platform/file_ops.h"

#include <windows.h>

#include <random>
#include <string>

#include "platform/file_retry_windows.h"
#include "platform/folder_listing_windows.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

[[noreturn]] void throw_last_error(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, last_error());
}

void write_all(HANDLE file, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) throw_last_error("cannot write", path);
        bytes.remove_prefix(written);
    }
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// A temporary beside `target` is named this prefix, a number below 10^9 and this suffix.
std::wstring temporary_prefix(const std::filesystem::path& target) { return L"." + target.filename().wstring() + L"."; }
constexpr std::wstring_view temporary_suffix = L".tmp";
constexpr std::size_t temporary_most_digits = 9;

bool is_temporary_name(std::wstring_view name, const std::wstring& prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(temporary_suffix)) return false;
    std::wstring_view number = name.substr(prefix.size());
    if (number.size() < temporary_suffix.size()) return false;
    number.remove_suffix(temporary_suffix.size());
    if (number.empty() || number.size() > temporary_most_digits) return false;
    for (wchar_t c : number) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

// A new file beside `target` that nobody else has opened.
std::filesystem::path create_temporary_beside(const std::filesystem::path& target, UniqueHandle& file) {
    std::filesystem::path folder = folder_of(target);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0;; ++attempt) {
        std::wstring name = temporary_prefix(target) + std::to_wstring(random() % 1000000000) + std::wstring(temporary_suffix);
        std::filesystem::path temporary = folder / name;
        file.reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
        if (file.valid()) return temporary;
        if (::GetLastError() != ERROR_FILE_EXISTS || attempt >= 100) {
            throw_last_error("cannot create a temporary file", temporary);
        }
    }
}

}  // namespace

void atomic_replace_file(const std::filesystem::path& target, std::string_view bytes) {
    UniqueHandle file;
    std::filesystem::path temporary = create_temporary_beside(target, file);
    try {
        write_all(file.get(), bytes, temporary);
        if (!::FlushFileBuffers(file.get())) throw_last_error("cannot flush", temporary);
        file.reset();
        // One step from the old file to the new one; never delete-then-rename, which would leave a
        // moment with no file at all.
        bool replaced = retry_while_held([&] {
            return ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
        if (!replaced) throw_last_error("cannot replace", target);
    } catch (...) {
        file.reset();
        ::DeleteFileW(temporary.c_str());
        throw;
    }
}

void remove_replace_leftovers(const std::filesystem::path& target) {
    std::wstring folder = system_path(folder_of(target));
    std::wstring prefix = temporary_prefix(target);
    std::error_code error = list_folder(folder, [&](const WIN32_FIND_DATAW& entry) {
        // A link or junction of that name stays, and so does what it points at.
        if (is_reparse_point(entry) || is_folder(entry) || !is_temporary_name(entry.cFileName, prefix)) return;
        ::DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
    });
    if (error) throw std::filesystem::filesystem_error("cannot list", folder_of(target), error);
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    // The system takes a rename onto the very same name as done; that name is taken all the same.
    // (Names that differ only in letter case do go through: that is a real rename here.)
    if (from.lexically_normal() == to.lexically_normal()) {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target, file or folder, in
    // the same step as the rename.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        error.clear();
        return true;
    }
    DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        error = std::make_error_code(std::errc::file_exists);
    } else if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        error = std::error_code(static_cast<int>(code), std::system_category());
    }
    return false;
}

bool remove_plain_file(const std::filesystem::path& path) {
    const std::wstring native = system_path(path);
    // The attributes of the name itself: a link or junction is not followed here.
    DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
        throw_last_error("cannot examine", path);
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return false;
    if (!retry_while_held([&] { return ::DeleteFileW(native.c_str()) != 0; })) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return false;
        throw_last_error("cannot remove", path);
    }
    return true;
}

bool is_held_file_error(const std::error_code& error) {
    if (error.category() != std::system_category()) return false;
    return error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION;
}

std::chrono::sys_time<std::chrono::nanoseconds> modification_time(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &facts)) {
        throw_last_error("cannot read the modification time", path);
    }
    // 100-nanosecond steps since 1601.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto ticks = static_cast<std::int64_t>((std::uint64_t{facts.ftLastWriteTime.dwHighDateTime} << 32) |
                                                 facts.ftLastWriteTime.dwLowDateTime);
    constexpr Ticks from_1601_to_1970{116'444'736'000'000'000LL};
    return std::chrono::sys_time<std::chrono::nanoseconds>(Ticks(ticks) - from_1601_to_1970);
}

}  // namespace quarn
