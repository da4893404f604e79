/*
 * Positioned reads and writes on synchronous Windows handles: each ReadFile or WriteFile gets its
 * offset in an OVERLAPPED built by at_offset, so no call relies on where an earlier one left the
 * file pointer. Opening goes through open_or_throw, and both classes read through read_fully.
 * Transfers are cut into pieces of at most LARGEST_CALL, and the loops carry the offset forward
 * between them.
 */
#include "platform/file_io.h"

#include <windows.h>

#include <system_error>

#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

[[noreturn]] void throw_last_error(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

HANDLE open_or_throw(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so a null test would miss
    // it.
    HANDLE handle = ::CreateFileW(system_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error("open");
    return handle;
}

// Splits the offset into the two 32-bit halves that OVERLAPPED holds: 5 GiB, 0x140000000, becomes
// Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// The byte counts of ReadFile and WriteFile are 32-bit DWORDs, so a larger size would be truncated
// by the cast. With this cap of 1 GiB, a 2.5 GiB buffer takes at least three calls.
constexpr std::size_t LARGEST_CALL = std::size_t{1} << 30;

// Fills `buffer` from `offset` on; fewer bytes only at the end of the file.
std::size_t read_fully(HANDLE file, std::uint64_t offset, std::span<unsigned char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        OVERLAPPED position = at_offset(offset + filled);
        DWORD got = 0;
        DWORD wanted = static_cast<DWORD>(std::min(buffer.size() - filled, LARGEST_CALL));
        if (!::ReadFile(file, buffer.data() + filled, wanted, &got, &position)) {
            // With an OVERLAPPED, a read starting at or past the end fails with this error instead
            // of succeeding with 0 bytes; both mean the end, and what was filled so far is
            // returned.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            throw_last_error("read");
        }
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

}  // namespace

struct InputFile::Native {
    // Others may read, write or rename the file meanwhile, as on Linux.
    explicit Native(const std::filesystem::path& path)
        : file(open_or_throw(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING)) {}
    UniqueHandle file;
};

InputFile::InputFile(const std::filesystem::path& path) : native_(std::make_unique<Native>(path)) {}

// Defined here, where Native is complete, because unique_ptr must see the whole type to delete it.
InputFile::~InputFile() = default;

std::size_t InputFile::read_at(std::uint64_t offset, std::span<unsigned char> buffer) {
    return read_fully(native_->file.get(), offset, buffer);
}

// Sharing only reads means that other opens for writing or deleting are refused until this handle
// closes. CREATE_NEW fails on an existing name rather than truncating it.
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
    // Released whether or not CloseHandle succeeded, and before the throw, so the owner does not
    // close the handle a second time.
    native_->file.release();
    if (!closed) throw_last_error("close");
}

}  // namespace quarn
