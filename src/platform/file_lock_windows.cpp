#include "platform/file_lock.h"

#include <windows.h>

#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

// A lock on the file's first byte; the file is never read or written. Byte-range locks belong to
// the handle, so a second handle in the same process conflicts as another process's would.
struct FileLock::Native {
    UniqueHandle file;
};

namespace {

[[noreturn]] void throw_error(const char* what, const std::filesystem::path& path, DWORD code) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(static_cast<int>(code), std::system_category()));
}

// Not inheritable (no security attributes), so a program started meanwhile does not keep the lock alive.
UniqueHandle open_lock_file(const std::filesystem::path& path, DWORD disposition) {
    return UniqueHandle(::CreateFileW(system_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// `mode` LOCKFILE_EXCLUSIVE_LOCK to hold, 0 (shared) to look: two lookers never see each other as a holder.
bool try_lock_byte(HANDLE file, DWORD mode, const std::filesystem::path& path) {
    OVERLAPPED at_start{};
    if (::LockFileEx(file, mode | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at_start)) return true;
    DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
    throw_error("cannot lock", path, code);
}

}  // namespace

FileLock::FileLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;  // closing the handle drops the lock

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
    UniqueHandle file = open_lock_file(path, OPEN_ALWAYS);
    if (!file.valid()) throw_error("cannot open the lock file", path, ::GetLastError());
    if (!try_lock_byte(file.get(), LOCKFILE_EXCLUSIVE_LOCK, path)) return std::nullopt;
    auto native = std::make_unique<Native>();
    native->file.reset(file.release());
    return FileLock(std::move(native));
}

bool FileLock::is_locked(const std::filesystem::path& path) {
    UniqueHandle file = open_lock_file(path, OPEN_EXISTING);
    if (!file.valid()) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
        throw_error("cannot open the lock file", path, code);
    }
    return !try_lock_byte(file.get(), 0, path);
}

}  // namespace quarn
