/*
 * Reads and writes go through pread and pwrite, which take an offset on each call and leave the
 * descriptor's own position alone, so threads reading one file share no cursor. Both classes keep
 * their descriptor in Native, whose FileDescriptor closes it, and both read through read_fully.
 * Once OutputFile::close has run the descriptor is -1, and a later non-empty read or write throws.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

int open_or_throw(const std::filesystem::path& path, int flags) {
    // The mode counts only with O_CREAT and is cut by the umask: 0666 under umask 022 gives 0644.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) throw_errno("open");
    return fd;
}

std::size_t read_fully(int fd, std::uint64_t offset, std::span<unsigned char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // One call may return less than asked: of 100 bytes wanted at offset 1000, 60 arrive, and
        // the next call asks for 40 at 1060.
        ssize_t got = ::pread(fd, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_errno("read");
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

}  // namespace

struct InputFile::Native {
    // Not blocking: a file that became a pipe after it was listed must not hold the reader up.
    explicit Native(const std::filesystem::path& path) : fd(open_or_throw(path, O_RDONLY | O_NONBLOCK)) {}
    FileDescriptor fd;
};

InputFile::InputFile(const std::filesystem::path& path) : native_(std::make_unique<Native>(path)) {}

InputFile::~InputFile() = default;

std::size_t InputFile::read_at(std::uint64_t offset, std::span<unsigned char> buffer) {
    return read_fully(native_->fd.get(), offset, buffer);
}

struct OutputFile::Native {
    explicit Native(const std::filesystem::path& path)
        : fd(open_or_throw(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW)) {}
    FileDescriptor fd;
};

OutputFile::OutputFile(const std::filesystem::path& path) : native_(std::make_unique<Native>(path)) {}

OutputFile::~OutputFile() = default;

void OutputFile::write_at(std::uint64_t offset, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::pwrite(native_->fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno("write");
        }
        offset += static_cast<std::uint64_t>(written);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

std::size_t OutputFile::read_at(std::uint64_t offset, std::span<unsigned char> buffer) {
    return read_fully(native_->fd.get(), offset, buffer);
}

void OutputFile::close() {
    // Ownership is given up before closing, so the destructor cannot close the same number again
    // after another open has reused it. A second close() gets -1 and does nothing.
    int fd = native_->fd.release();
    if (fd >= 0 && ::close(fd) != 0) throw_errno("close");
}

}  // namespace quarn
