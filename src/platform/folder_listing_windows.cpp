/*
 * Lists folders with a search whose results already carry attributes, sizes and times, and reads
 * single entries by opening them. A FolderHandle holds just a path here, so each of its operations
 * resolves that path anew. Both listing methods run through find_entries, while single lookups go
 * through entry_facts, which also fills in the link count and identity that a search does not
 * deliver. Paths inside are in system form and are turned back into their shown form for error
 * messages.
 */
#include "platform/folder_listing.h"

#include <windows.h>

#include <atomic>

#include "platform/handle_windows.h"
#include "platform/link_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

// Raised in list_folder, which FolderHandle::list() also goes through; folder_names() calls
// find_entries directly and is not counted.
std::atomic<std::uint64_t> listings{0};

// Windows codes need system_category: generic_category would read the same number as an errno
// value.
std::error_code last_error() { return std::error_code(static_cast<int>(::GetLastError()), std::system_category()); }

// Closes the search handle it owns (FindClose, not CloseHandle).
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        // A search that failed to start holds INVALID_HANDLE_VALUE and has nothing to close.
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::int64_t ticks(FILETIME time) {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

EntryKind kind_of(DWORD attributes, DWORD tag) {
    // Tested before the folder attribute, because a link to a folder can carry that attribute too
    // and would be taken for a plain folder.
    if (is_link(attributes, tag)) return EntryKind::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
}

// Links and identity keep their defaults here, since neither caller's raw values include them in
// this form; entry_facts sets them afterwards.
EntryFacts facts_of(DWORD attributes, DWORD tag, DWORD size_high, DWORD size_low, FILETIME accessed,
                    FILETIME modified) {
    EntryFacts facts;
    facts.kind = kind_of(attributes, tag);
    // Folders and links report size 0, whatever the system gave for them.
    facts.size = facts.kind == EntryKind::file ? (std::uint64_t{size_high} << 32) | size_low : 0;
    facts.stamp = EntryStamp{ticks(accessed), ticks(modified), attributes & CARRIED_ATTRIBUTES};
    return facts;
}

DWORD reparse_tag(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // A failed query gives 0, the same value entry_facts passes for an entry that is no reparse
    // point.
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
    return tag.ReparseTag;
}

}  // namespace

NativePath native_form(const std::filesystem::path& path) { return system_path(path); }

std::filesystem::path shown_form(const NativePath& path) {
    // The longer prefix goes first, since it also starts with the shorter one.
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\x becomes C:\x.
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

std::int64_t epoch_seconds(std::int64_t stamp_time) {
    // 100-nanosecond steps since 1601.
    return stamp_time / 10'000'000 - 11'644'473'600;
}

// Runs `each` on every entry of `folder` but "." and "..": FindFirstFileExW gives each with its
// attributes, size and times, no call per entry.
template <typename Each>
void find_entries(const NativePath& folder, Each each) {
    WIN32_FIND_DATAW found{};
    // Owned from the start, so the search is closed even when each throws.
    FindHandle search(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return;  // empty (a drive's root has no "." entry)
        throw filesystem_error("cannot list folder", shown_form(folder), last_error());
    }
    do {
        // A view into found, which the next FindNextFileW overwrites: each must copy the name if
        // it keeps it, as both callers do.
        std::wstring_view name = found.cFileName;
        // In a do-while loop, continue jumps to the condition, so the search still moves on to the
        // next entry.
        if (name == L"." || name == L"..") continue;
        // dwReserved0 holds the reparse tag, and has a meaning only when the attributes mark a
        // reparse point.
        each(name, facts_of(found.dwFileAttributes, found.dwReserved0, found.nFileSizeHigh, found.nFileSizeLow,
                            found.ftLastAccessTime, found.ftLastWriteTime));
    } while (::FindNextFileW(search.get(), &found));
    // FindNextFileW returns false both at the end and on failure; only the error code tells them
    // apart. On failure the entries gathered so far are lost to the exception, so a partial
    // listing is never returned as complete.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        throw filesystem_error("cannot list folder", shown_form(folder), last_error());
    }
}

std::vector<ListedEntry> list_folder(const NativePath& folder) {
    listings.fetch_add(1, std::memory_order_relaxed);
    std::vector<ListedEntry> entries;
    find_entries(folder, [&](std::wstring_view name, const EntryFacts& facts) {
        // The error stays empty: the facts arrive with the name, so there is no separate read per
        // entry that could fail.
        entries.push_back({NativePath(name), facts, {}});
    });
    return entries;
}

// Windows reaches entries by path: the handle holds the folder's, once it is known to be a folder.
FolderHandle::FolderHandle(const NativePath& path, bool follow_link) : path_(path) {
    DWORD attributes = ::GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw filesystem_error("cannot open folder", shown_form(path_), last_error());
    // Without follow_link every reparse point is refused, whatever its tag; this is a wider test
    // than the one kind_of makes.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (!follow_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        throw filesystem_error("cannot open folder", shown_form(path_),
                               std::make_error_code(std::errc::not_a_directory));
    }
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept = default;
FolderHandle::~FolderHandle() = default;

std::vector<ListedEntry> FolderHandle::list() const { return list_folder(path_); }

// Goes through the constructor, so the path is checked again and a link in that place is refused.
FolderHandle FolderHandle::below(const NativePath& name) const { return FolderHandle(path_of(name), false); }

FolderState FolderHandle::state() const {
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all. Sharing everything lets
    // others go on reading, writing and deleting meanwhile.
    UniqueHandle folder(::CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // Needed besides the first query because the change time is found only here.
    FILE_BASIC_INFO basic{};
    // Stops at the first step that fails, so the last error belongs to that step.
    if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &info) ||
        !::GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &basic, sizeof basic)) {
        throw filesystem_error("cannot read", shown_form(path_), last_error());
    }
    FileIdentity identity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return FolderState{identity, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
}

std::vector<NativePath> FolderHandle::folder_names() const {
    std::vector<NativePath> names;
    find_entries(path_, [&](std::wstring_view name, const EntryFacts& facts) {
        // Links to folders have the kind link and are left out.
        if (facts.kind == EntryKind::folder) names.emplace_back(name);
    });
    return names;
}

std::optional<EntryFacts> FolderHandle::facts_of(const NativePath& name) const {
    return entry_facts(path_of(name), false);
}

std::optional<EntryFacts> entry_facts(const NativePath& path, bool follow_links) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself; without it the handle, and so every fact
    // read below, is the target's.
    UniqueHandle entry(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!entry.valid()) {
        DWORD code = ::GetLastError();
        // A missing entry and a missing folder on the way to it both mean absent; any other
        // failure, such as denied access, throws.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw filesystem_error("cannot read", shown_form(path), last_error());
    }
    if (!::GetFileInformationByHandle(entry.get(), &info)) {
        throw filesystem_error("cannot read", shown_form(path), last_error());
    }
    // The tag costs another call, so it is asked for only when the attributes say there is one.
    DWORD tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(entry.get()) : 0;
    EntryFacts facts = facts_of(info.dwFileAttributes, tag, info.nFileSizeHigh, info.nFileSizeLow,
                                info.ftLastAccessTime, info.ftLastWriteTime);
    facts.links = info.nNumberOfLinks;
    // Volume serial and file index together identify the file, so two hard links to it give the
    // same identity.
    facts.identity =
        FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return facts;
}

std::uint64_t folders_listed() { return listings.load(std::memory_order_relaxed); }

}  // namespace quarn
