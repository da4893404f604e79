#include "platform/file_ops.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_retry_windows.h"
#include "platform/folder_listing.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

[[noreturn]] void throw_last_error(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, last_error());
}

// Removes one entry whose attributes the caller read without following it. A folder link or
// junction is a folder entry of its own: RemoveDirectoryW takes the link and leaves its target.
void remove_entry(const std::wstring& native, DWORD attributes, std::error_code& error);

void remove_below(const std::wstring& folder, std::error_code& error) {
    std::vector<std::pair<std::wstring, DWORD>> entries;  // listed first: no removal mid-listing
    try {
        for (const ListedEntry& entry : list_folder(folder)) {
            std::wstring child = folder + L"\\" + entry.name;
            // A link's own attributes tell a folder link from a file link.
            DWORD attributes = entry.facts.kind == EntryKind::link ? ::GetFileAttributesW(child.c_str())
                               : entry.facts.kind == EntryKind::folder
                                   ? entry.facts.stamp.permissions | FILE_ATTRIBUTE_DIRECTORY
                                   : entry.facts.stamp.permissions;
            if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_REPARSE_POINT;
            entries.emplace_back(std::move(child), attributes);
        }
    } catch (const std::filesystem::filesystem_error& failure) {
        error = failure.code();
        return;
    }
    for (const auto& [child, attributes] : entries) {
        remove_entry(child, attributes, error);
        if (error) return;
    }
}

// A read-only file may have other names (a snapshot's file shared with other snapshots): the
// attribute belongs to the file, not the name, so it is put back once the name is marked for
// deletion and the other names stay read-only. False when that way is refused.
bool delete_read_only_file(const std::wstring& native, DWORD attributes) {
    UniqueHandle file(::CreateFileW(native.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return false;
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    basic.FileAttributes = writable ? writable : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic)) return false;
    FILE_DISPOSITION_INFO disposition{TRUE};
    bool marked = ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
    basic.FileAttributes = attributes;
    ::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    return marked;
}

void remove_entry(const std::wstring& native, DWORD attributes, std::error_code& error) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY) &&
        retry_while_held([&] { return delete_read_only_file(native, attributes); })) {
        return;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        remove_below(native, error);
        if (error) return;
    }
    const bool removed = retry_while_held(
        [&] { return (folder ? ::RemoveDirectoryW(native.c_str()) : ::DeleteFileW(native.c_str())) != 0; });
    if (!removed && ::GetLastError() != ERROR_FILE_NOT_FOUND) error = last_error();
}

}  // namespace

bool remove_tree(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    const std::wstring native = system_path(path);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        error = std::error_code(static_cast<int>(code), std::system_category());
        return false;
    }
    remove_entry(native, attributes, error);
    return !error;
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

std::uintmax_t allocation_unit(const std::filesystem::path& path) {
    std::wstring volume(MAX_PATH + 1, L'\0');
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (!::GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ||
        !::GetDiskFreeSpaceW(volume.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters) ||
        sectors_per_cluster == 0 || bytes_per_sector == 0) {
        return GUESSED_ALLOCATION_UNIT;
    }
    return std::uintmax_t{sectors_per_cluster} * bytes_per_sector;
}

}  // namespace quarn
