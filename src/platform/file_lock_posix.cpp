#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/file_descriptor_posix.h"

namespace quarn {

// flock, not fcntl's record locks: those belong to the process, so a second open in the same
// process would neither conflict nor survive the first one's close.
struct FileLock::Native {
    FileDescriptor file;
};

namespace {

enum class Taken { yes, by_another };

// `mode` LOCK_EX to hold, LOCK_SH to look: two lookers never see each other as a holder.
Taken try_flock(int fd, int mode, const std::filesystem::path& path) {
    for (;;) {
        if (::flock(fd, mode | LOCK_NB) == 0) return Taken::yes;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Taken::by_another;
        throw std::filesystem::filesystem_error("cannot lock", path, std::error_code(errno, std::generic_category()));
    }
}

// Close-on-exec, so a program started meanwhile does not keep the lock alive; never through a link.
FileDescriptor open_lock_file(const std::filesystem::path& path, int create) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | create, 0644));
}

[[noreturn]] void throw_open_failure(const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error("cannot open the lock file", path,
                                            std::error_code(errno, std::generic_category()));
}

}  // namespace

FileLock::FileLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;  // closing the only descriptor drops the lock

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
    FileDescriptor file = open_lock_file(path, O_CREAT);
    if (!file.valid()) throw_open_failure(path);
    if (try_flock(file.get(), LOCK_EX, path) == Taken::by_another) return std::nullopt;
    return FileLock(std::unique_ptr<Native>(new Native{FileDescriptor(file.release())}));
}

bool FileLock::is_locked(const std::filesystem::path& path) {
    FileDescriptor file = open_lock_file(path, 0);
    if (!file.valid()) {
        // No such file, or no such folder to hold one: nobody holds it.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw_open_failure(path);
    }
    return try_flock(file.get(), LOCK_SH, path) == Taken::by_another;
}

}  // namespace quarn
