#include "platform/entry_copy.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <vector>

#include "platform/handle_windows.h"
#include "platform/link_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

// For errors that are already at hand: saved before a cleanup, or made up here because no system
// call failed.
[[noreturn]] void fail(const char* what, const NativePath& path, std::error_code error) {
    throw filesystem_error(what, shown_form(path), error);
}

// Reads the last error itself, so no other system call may come between the failure and this one.
[[noreturn]] void fail(const char* what, const NativePath& path) {
    fail(what, path, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

// Joins the two halves of a FILETIME, a count of 100 ns steps since 1601: high 1 and low 5 give
// 4294967301.
std::int64_t ticks(FILETIME time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

// The mask drops bits such as the folder and reparse flags, so a stamp compares only what a copy
// can carry: a read-only folder, 0x11, gives 0x01.
EntryStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return EntryStamp{ticks(info.ftLastAccessTime), ticks(info.ftLastWriteTime),
                      info.dwFileAttributes & CARRIED_ATTRIBUTES};
}

// What an open file tells of itself; folders and links are told apart by the caller.
EntryFacts facts_of(const BY_HANDLE_FILE_INFORMATION& info) {
    EntryFacts facts;
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
    facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    facts.stamp = stamp_of(info);
    facts.links = info.nNumberOfLinks;
    facts.identity =
        FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return facts;
}

// A full disk is the target's fault, not the source's.
bool is_full_disk(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// Times and attributes onto an open entry; attributes 0 would mean "leave them", so none is NORMAL.
bool set_stamp(HANDLE handle, const EntryStamp& stamp) {
    // The creation and change times stay 0, which tells the system to leave them as they are.
    FILE_BASIC_INFO basic{};
    basic.LastAccessTime.QuadPart = stamp.accessed;
    basic.LastWriteTime.QuadPart = stamp.modified;
    basic.FileAttributes = stamp.permissions ? stamp.permissions : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Backup semantics are what lets CreateFileW open a folder. Everything is shared, so this handle
// does not keep other programs from reading, writing or deleting the entry.
HANDLE open_entry(const NativePath& path, DWORD access, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// A tag that cannot be read gives 0, which is_link takes for a link, so open_file refuses such an
// entry instead of reading through it.
DWORD reparse_tag(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
    return tag.ReparseTag;
}

bool copy_bytes(HANDLE in, HANDLE out, std::uint64_t size) {
    // One byte more than the file, kept between 4 KiB and 1 MiB: 100 bytes get 4096, 10000 get
    // 10001, 5 MB get 1048576. A small file thus fits in a single read without a large buffer.
    std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, 4096, 1 << 20)));
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
        // The end comes from the read, not from `size`, which only sets the buffer's length.
        if (got == 0) return true;
        // Offers the rest again should a write take fewer bytes than it was given.
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!::WriteFile(out, buffer.data() + done, got - done, &put, nullptr)) return false;
            done += put;
        }
    }
}

}  // namespace

struct SourceFile::Native {
    UniqueHandle handle;
};

SourceFile::SourceFile(NativePath path, std::unique_ptr<Native> native, EntryFacts facts)
    : path_(std::move(path)), native_(std::move(native)), facts_(facts) {}
SourceFile::SourceFile(SourceFile&&) noexcept = default;
SourceFile& SourceFile::operator=(SourceFile&&) noexcept = default;
SourceFile::~SourceFile() = default;

// The Windows steps learn nothing as they go.
struct EntryCopier::State {};

std::uint32_t made_permissions(std::uint32_t permissions, FileAccess access) {
    switch (access) {
        case FileAccess::read_only: return permissions | FILE_ATTRIBUTE_READONLY;
        case FileAccess::writable: return permissions & ~DWORD{FILE_ATTRIBUTE_READONLY};
        case FileAccess::as_source: break;
    }
    return permissions;
}

EntryCopier::EntryCopier(FileAccess access) : access_(access), state_(std::make_unique<State>()) {}
EntryCopier::~EntryCopier() = default;

// The source's stamp is not used: a new folder starts with default attributes and finish_folder
// sets the rest. False also covers a file of that name, which merge_folder then turns down.
bool EntryCopier::make_folder(const NativePath& path, const EntryStamp&) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
    fail("cannot create folder", path);
}

bool EntryCopier::merge_folder(const NativePath& path, Links links) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // A drive's root lists no entry of its own.
        DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
        entry.dwFileAttributes = attributes;
    } else {
        ::FindClose(search);
    }
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (links == Links::refuse && is_link(entry.dwFileAttributes, entry.dwReserved0)) return false;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
        !::SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        fail("cannot set permissions", path);
    }
    return true;
}

void EntryCopier::finish_folder(const NativePath& path, const EntryStamp& source) {
    {
        // Opened without the reparse flag, so when the top of a copy is reached through a link,
        // the folder behind it gets the times, not the link.
        UniqueHandle folder(open_entry(path, FILE_WRITE_ATTRIBUTES, 0));
        // The cast keeps the low 32 bits and the shift yields the high ones, undoing ticks():
        // 4294967301 splits into low 5 and high 1. The null in SetFileTime leaves the creation
        // time alone.
        FILETIME access{static_cast<DWORD>(source.accessed), static_cast<DWORD>(source.accessed >> 32)};
        FILETIME modified{static_cast<DWORD>(source.modified), static_cast<DWORD>(source.modified >> 32)};
        if (!folder.valid() || !::SetFileTime(folder.get(), nullptr, &access, &modified)) {
            fail("cannot set modification time", path);
        }
    }
    DWORD now = ::GetFileAttributesW(path.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & CARRIED_ATTRIBUTES) == source.permissions) return;
    // Keeps what a copy does not carry, takes the carried bits from the source, and drops the
    // folder bit, which cannot be set this way. A hidden folder, 0x12, with a read-only source,
    // 0x01, ends up asking for 0x01.
    DWORD wanted = (now == INVALID_FILE_ATTRIBUTES ? 0 : now & ~CARRIED_ATTRIBUTES & ~DWORD{FILE_ATTRIBUTE_DIRECTORY}) |
                   source.permissions;
    // With no attribute left to set, NORMAL is the value that stands for none.
    if (!::SetFileAttributesW(path.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL)) {
        fail("cannot set permissions", path);
    }
}

SourceFile EntryCopier::open_file(const FolderHandle& folder, const NativePath& name) {
    NativePath path = folder.path_of(name);
    // Shared with readers only: a file that another program is writing is not copied half-written.
    auto open = [&](DWORD flags) {
        return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
    };
    auto native = std::make_unique<SourceFile::Native>();
    native->handle.reset(open(FILE_FLAG_OPEN_REPARSE_POINT));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!native->handle.valid()) fail("cannot open", path);
    if (!::GetFileInformationByHandle(native->handle.get(), &info)) fail("cannot read", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (is_link(info.dwFileAttributes, reparse_tag(native->handle.get()))) {
            fail("cannot copy", path, std::make_error_code(std::errc::invalid_argument));
        }
        native->handle.reset(open(0));  // its contents, as the file system's filter gives them
        if (!native->handle.valid()) fail("cannot open", path);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        fail("cannot copy", path, std::make_error_code(std::errc::invalid_argument));
    }
    return SourceFile(path, std::move(native), facts_of(info));
}

void EntryCopier::copy_file(SourceFile& source, const FolderHandle& folder, const NativePath& name) {
    NativePath target = folder.path_of(name);
    UniqueHandle out(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out.valid()) fail("cannot create", target);
    const char* failed = nullptr;
    const NativePath* blamed = &target;
    EntryStamp made = source.stamp();
    made.permissions = made_permissions(made.permissions, access_);
    if (!copy_bytes(source.native_->handle.get(), out.get(), source.size())) {
        failed = "cannot copy";
        if (!is_full_disk(::GetLastError())) blamed = &source.path();
    } else if (!set_stamp(out.get(), made)) {
        failed = "cannot set modification time";
    }
    std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
    if (!::CloseHandle(out.release()) && !failed) {
        failed = "cannot write";
        error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    }
    if (failed) {
        remove(target);
        fail(failed, *blamed, error);
    }
}

// NTFS has no clone that CreateFileW's callers can ask for; a hard link shares the bytes.
bool EntryCopier::share_file(const FolderHandle& source_folder, const NativePath& name, const EntryFacts& source,
                             const FolderHandle& earlier_folder, const FolderHandle& target_folder,
                             const NativePath& target_name) {
    NativePath earlier = earlier_folder.path_of(name);
    NativePath target = target_folder.path_of(target_name);
    EntryFacts facts = source;
    // The listing does not tell a file's links; the file does.
    if (facts.links == 0) {
        try {
            auto own = entry_facts(source_folder.path_of(name), false);
            if (!own) return false;
            facts = *own;
        } catch (const std::filesystem::filesystem_error&) {
            return false;
        }
    }
    {
        UniqueHandle in(open_entry(earlier, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!in.valid() || !::GetFileInformationByHandle(in.get(), &info)) return false;
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        if (!may_share(facts, facts_of(info), access_)) return false;
    }
    return ::CreateHardLinkW(target.c_str(), earlier.c_str(), nullptr) != 0;
}

bool EntryCopier::unchanged(const FolderHandle& folder, const NativePath& name, const EntryFacts& facts) {
    WIN32_FILE_ATTRIBUTE_DATA now{};
    if (!::GetFileAttributesExW(folder.path_of(name).c_str(), GetFileExInfoStandard, &now)) return false;
    if (now.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    std::uint64_t size = (std::uint64_t{now.nFileSizeHigh} << 32) | now.nFileSizeLow;
    return size == facts.size && ticks(now.ftLastWriteTime) == facts.stamp.modified;
}

void EntryCopier::copy_link(const NativePath& source, const NativePath& target) {
    // The largest size reparse data can have, so one request is enough and no retry with a bigger
    // buffer is needed.
    std::vector<char> reparse(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD length = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    {
        UniqueHandle link(open_entry(source, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!link.valid() || !::GetFileInformationByHandle(link.get(), &info) ||
            !::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, reparse.data(),
                               static_cast<DWORD>(reparse.size()), &length, nullptr)) {
            fail("cannot read link", source);
        }
    }
    // Windows keeps links to folders and links to files as different kinds of entry, so the empty
    // entry must be of the source link's kind.
    bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // The temporary handle closes at the end of this statement; it shares nothing, so the open
    // below would fail if it were still held.
    bool made = folder ? ::CreateDirectoryW(target.c_str(), nullptr)
                       : UniqueHandle(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr))
                             .valid();
    if (!made) fail("cannot create link", target);
    // The same reparse data makes the same link; a symbolic link needs the privilege to make one.
    const char* failed = nullptr;
    {
        // Opened as the link itself, so that once the reparse data is set the stamp goes onto the
        // link and not onto what it leads to.
        UniqueHandle link(open_entry(target, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
        DWORD unused = 0;
        if (!link.valid() || !::DeviceIoControl(link.get(), FSCTL_SET_REPARSE_POINT, reparse.data(), length, nullptr, 0,
                                                &unused, nullptr)) {
            failed = "cannot create link";
        } else if (!set_stamp(link.get(), stamp_of(info))) {
            failed = "cannot set modification time";
        }
    }
    if (failed) {
        std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
        remove(target);
        fail(failed, target, error);
    }
}

// The listing never shows such entries here.
void EntryCopier::copy_other(const NativePath& source, const NativePath&) {
    fail("cannot copy", source, std::make_error_code(std::errc::not_supported));
}

void EntryCopier::replace(const NativePath& staged, const NativePath& target) {
    // Without the flag that allows copying, a move to another volume fails, so `staged` has to be
    // on the target's volume. A folder at `target` is not replaced.
    if (::MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    // Saved because the attribute query below may overwrite the last error, and this first failure
    // is the one to report if read-only was not the cause.
    std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
    // A read-only file of that name refuses to be replaced; the copy carries its own attributes.
    DWORD existing = ::GetFileAttributesW(target.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES || !(existing & FILE_ATTRIBUTE_READONLY))
        fail("cannot replace", target, error);
    if (!::SetFileAttributesW(target.c_str(), existing & ~DWORD{FILE_ATTRIBUTE_READONLY}) ||
        !::MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        fail("cannot replace", target);
    }
}

void EntryCopier::remove(const NativePath& path) noexcept {
    // DeleteFileW refuses folders, so a link to a folder, or the empty folder copy_link began
    // with, goes to RemoveDirectoryW. That removes the link without touching its destination, and
    // refuses a folder that has entries.
    if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
}

}  // namespace quarn
