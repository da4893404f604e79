/*
 * Builds a file under a name of its own through an unshared handle, then moves it over the target.
 * The caller goes through create, write, flush and close before replace_file: the handle shares no
 * access, so the move would fail while it is open. Errors carry the Windows code, except that a
 * taken name becomes a portable one.
 */
#include "platform/new_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/file_retry_windows.h"
#include "platform/handle_windows.h"

namespace quarn {

namespace {

// Takes the thread's last error, so no other system call may come between the failure and this
// one.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(
        what, path, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

}  // namespace

struct NewFile::Native {
    UniqueHandle handle;
};

NewFile::NewFile(std::filesystem::path path, std::unique_ptr<Native> native)
    : path_(std::move(path)), native_(std::move(native)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;

std::optional<NewFile> NewFile::create(const std::filesystem::path& path, std::error_code& error) {
    // Shared with no one while it is written.
    auto native = std::make_unique<Native>();
    native->handle.reset(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!native->handle.valid()) {
        DWORD code = ::GetLastError();
        // Windows has two codes for a name in use. Both become file_exists, so a caller can tell a
        // taken name, where another may work, from other failures.
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                    ? std::make_error_code(std::errc::file_exists)
                    : std::error_code(static_cast<int>(code), std::system_category());
        return std::nullopt;
    }
    error.clear();
    return NewFile(path, std::move(native));
}

void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so a write is capped at 1 GiB: 2.5 GiB goes out as 1, 1
        // and 0.5.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(native_->handle.get(), bytes.data(), chunk, &written, nullptr)) fail("cannot write", path_);
        bytes.remove_prefix(written);
    }
}

void NewFile::flush() {
    if (!::FlushFileBuffers(native_->handle.get())) fail("cannot flush", path_);
}

void NewFile::close() {
    // The handle is released before it is closed, so the destructor does not close it a second
    // time, even when this close fails.
    if (!::CloseHandle(native_->handle.release())) fail("cannot close", path_);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // One step from the old file to the new one; never delete-then-rename, which would leave a
    // moment with no file at all.
    bool replaced = retry_while_held([&] {
        // No copying is allowed for, so a move to another volume fails instead of becoming a copy
        // that readers could see half done.
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (!replaced) fail("cannot replace", to);
}

// MOVEFILE_WRITE_THROUGH made the rename durable already.
void sync_folder(const std::filesystem::path&) noexcept {}

}  // namespace quarn
