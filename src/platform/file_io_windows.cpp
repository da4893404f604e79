/*
 * Does positional reads and writes and a one-level folder listing through Win32 handles. InputFile
 * and OutputFile each own one handle in their Native, and each transfer carries its own offset in
 * an OVERLAPPED, so callers need not agree on a file position. Transfers are cut into pieces that
 * fit a 32-bit count and looped until done. The listing takes its facts from the search data and
 * opens an entry only when it is a reparse point that is not a folder.
 */
#include "platform/file_io.h"

#include <windows.h>

#include <system_error>

#include "platform/folder_listing_windows.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

// GetLastError holds only the latest failure of the thread, so this has to be called before any
// other system call.
[[noreturn]] void throw_last_error(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

HANDLE open_or_throw(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    HANDLE handle = ::CreateFileW(system_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error("open");
    return handle;
}

// Splits the offset into the two 32-bit halves Win32 wants: 0x100000005 becomes Offset 5 and
// OffsetHigh 1.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// ReadFile and WriteFile take a 32-bit count. Without this cap of 1 GiB, a buffer of exactly 4 GiB
// would be cast to a count of 0.
constexpr std::size_t LARGEST_CALL = std::size_t{1} << 30;

// Fills `buffer` from `offset` on; fewer bytes only at the end of the file.
std::size_t read_fully(HANDLE file, std::uint64_t offset, std::span<unsigned char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // The handle is opened without FILE_FLAG_OVERLAPPED, so the call still waits for its
        // result; the structure only says where to read. It is built anew each turn because the
        // position moves by what was read.
        OVERLAPPED position = at_offset(offset + filled);
        DWORD got = 0;
        DWORD wanted = static_cast<DWORD>(std::min(buffer.size() - filled, LARGEST_CALL));
        if (!::ReadFile(file, buffer.data() + filled, wanted, &got, &position)) {
            // With an explicit position, reading at or past the end fails with this code instead
            // of succeeding with zero bytes, so it counts as the end and not as an error.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            throw_last_error("read");
        }
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

// 100-nanosecond steps since 1601 to seconds since 1970.
std::int64_t unix_seconds(FILETIME time) {
    std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    // Ticks of 116444736000000000 give 11644473600 seconds and so 0, the start of 1970. The cast
    // comes before the subtraction so that earlier times turn negative instead of wrapping;
    // fractions of a second are dropped.
    return static_cast<std::int64_t>(ticks / 10'000'000) - 11'644'473'600;
}

// A folder is given size 0 whatever the system reports for it.
FileFacts facts_of(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME modified) {
    std::uint64_t size = (std::uint64_t{size_high} << 32) | size_low;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) size = 0;
    return {size, unix_seconds(modified)};
}

}  // namespace

std::vector<FolderEntry> list_folder_entries(const std::filesystem::path& folder) {
    const std::wstring native = system_path(folder);
    std::vector<FolderEntry> entries;
    std::error_code failed = list_folder(native, [&](const WIN32_FIND_DATAW& found) {
        FolderEntry entry{std::filesystem::path(found.cFileName), FolderEntry::Kind::other, {}};
        if (is_reparse_point(found)) {
            // A link to a folder stays "other"; a link to a file counts as the file it leads to.
            if (is_folder(found)) {
                entries.push_back(std::move(entry));
                return;
            }
            // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the handle is that of the target.
            // FILE_FLAG_BACKUP_SEMANTICS is needed in case the target is a folder; asking for
            // attributes only, with full sharing, avoids clashing with programs that have the file
            // open.
            UniqueHandle target(::CreateFileW((native + L"\\" + found.cFileName).c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            BY_HANDLE_FILE_INFORMATION facts{};
            if (target.get() == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(target.get(), &facts)) {
                return;  // a link that leads nowhere
            }
            // The link itself is no folder but its target may still be one; then the kind stays
            // other.
            if (!(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) entry.kind = FolderEntry::Kind::file;
            entry.facts =
                facts_of(facts.dwFileAttributes, facts.nFileSizeHigh, facts.nFileSizeLow, facts.ftLastWriteTime);
        } else {
            entry.kind = is_folder(found) ? FolderEntry::Kind::folder : FolderEntry::Kind::file;
            // The search data already holds size and time, so plain entries cost no open.
            entry.facts =
                facts_of(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime);
        }
        entries.push_back(std::move(entry));
    });
    if (failed) throw std::system_error(failed, "list");
    return entries;
}

struct InputFile::Native {
    // Others may read, write or rename the file meanwhile, as on Linux.
    explicit Native(const std::filesystem::path& path)
        : file(open_or_throw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING)) {}
    UniqueHandle file;
};

InputFile::InputFile(const std::filesystem::path& path) : native_(std::make_unique<Native>(path)) {}

InputFile::~InputFile() = default;

std::size_t InputFile::read_at(std::uint64_t offset, std::span<unsigned char> buffer) {
    return read_fully(native_->file.get(), offset, buffer);
}

// Read access is asked for as well so that read_at works on the same handle. While it is open,
// others may read the file but not write, rename or delete it.
struct OutputFile::Native {
    // A reparse point of that name is met as itself, an existing name, never as the place it leads to.
    explicit Native(const std::filesystem::path& path)
        : file(open_or_throw(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT)) {}
    UniqueHandle file;
};

OutputFile::OutputFile(const std::filesystem::path& path) : native_(std::make_unique<Native>(path)) {}

OutputFile::~OutputFile() = default;

void OutputFile::write_at(std::uint64_t offset, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        OVERLAPPED position = at_offset(offset);
        DWORD written = 0;
        // At most 1 GiB per turn: 2.5 GiB goes out as 1, 1 and 0.5, with offset and span moved on
        // by what was really written.
        DWORD size = static_cast<DWORD>(std::min(bytes.size(), LARGEST_CALL));
        if (!::WriteFile(native_->file.get(), bytes.data(), size, &written, &position)) throw_last_error("write");
        offset += written;
        bytes = bytes.subspan(written);
    }
}

std::size_t OutputFile::read_at(std::uint64_t offset, std::span<unsigned char> buffer) {
    return read_fully(native_->file.get(), offset, buffer);
}

void OutputFile::close() {
    HANDLE file = native_->file.get();
    if (!file || file == INVALID_HANDLE_VALUE) return;
    bool closed = ::CloseHandle(file) != 0;
    // Given up after CloseHandle whether or not that succeeded, and before the throw, so the
    // destructor does not close the same handle again.
    native_->file.release();
    if (!closed) throw_last_error("close");
}

}  // namespace quarn
