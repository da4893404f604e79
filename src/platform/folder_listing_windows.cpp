#include "platform/folder_listing.h"

#include <windows.h>

#include <atomic>

#include "platform/handle_windows.h"
#include "platform/link_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

std::atomic<std::uint64_t> listings{0};

std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

// Closes the search handle it owns (FindClose, not CloseHandle).
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::int64_t ticks(FILETIME time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

EntryKind kind_of(DWORD attributes, DWORD tag) {
    if (is_link(attributes, tag)) return EntryKind::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
}

EntryFacts facts_of(DWORD attributes, DWORD tag, DWORD size_high, DWORD size_low, FILETIME accessed,
                    FILETIME modified) {
    EntryFacts facts;
    facts.kind = kind_of(attributes, tag);
    facts.size = facts.kind == EntryKind::file ? (std::uint64_t{size_high} << 32) | size_low : 0;
    facts.stamp = EntryStamp{ticks(accessed), ticks(modified), attributes & CARRIED_ATTRIBUTES};
    return facts;
}

DWORD reparse_tag(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
    return tag.ReparseTag;
}

}  // namespace

NativePath native_form(const std::filesystem::path& path) { return system_path(path); }

std::filesystem::path shown_form(const NativePath& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

std::int64_t epoch_seconds(std::int64_t stamp_time) {
    // 100-nanosecond steps since 1601.
    return stamp_time / 10'000'000 - 11'644'473'600;
}

// FindFirstFileExW gives every entry with its attributes, size and times: no call per entry.
std::vector<ListedEntry> list_folder(const NativePath& folder) {
    listings.fetch_add(1, std::memory_order_relaxed);
    std::vector<ListedEntry> entries;
    WIN32_FIND_DATAW found{};
    FindHandle search(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;  // empty (a drive's root has no "." entry)
        throw filesystem_error("cannot list folder", shown_form(folder), last_error());
    }
    do {
        std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({NativePath(name),
                           facts_of(found.dwFileAttributes, found.dwReserved0, found.nFileSizeHigh, found.nFileSizeLow,
                                    found.ftLastAccessTime, found.ftLastWriteTime),
                           {}});
    } while (::FindNextFileW(search.get(), &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        throw filesystem_error("cannot list folder", shown_form(folder), last_error());
    }
    return entries;
}

std::optional<EntryFacts> entry_facts(const NativePath& path, bool follow_links) {
    UniqueHandle entry(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!entry.valid()) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw filesystem_error("cannot read", shown_form(path), last_error());
    }
    if (!::GetFileInformationByHandle(entry.get(), &info)) {
        throw filesystem_error("cannot read", shown_form(path), last_error());
    }
    DWORD tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(entry.get()) : 0;
    EntryFacts facts = facts_of(info.dwFileAttributes, tag, info.nFileSizeHigh, info.nFileSizeLow,
                                info.ftLastAccessTime, info.ftLastWriteTime);
    facts.links = info.nNumberOfLinks;
    facts.identity =
        FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return facts;
}

std::uint64_t folders_listed() { return listings.load(std::memory_order_relaxed); }

}  // namespace quarn
