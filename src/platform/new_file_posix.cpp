/*
 * Writes a new file through one descriptor and renames it over another. For a replacement that
 * survives a power cut the order is create, write, flush, close, replace_file and then sync_folder
 * on the folder. Renaming before the flush could leave the final name on incomplete contents. Only
 * create reports failure through an error code; sync_folder ignores it, and the other steps throw.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

// Reads errno, so it must directly follow the failed call, before anything else can change it.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

struct NewFile::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    FileDescriptor fd;
};

NewFile::NewFile(std::filesystem::path path, std::unique_ptr<Native> native)
    : path_(std::move(path)), native_(std::move(native)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;

std::optional<NewFile> NewFile::create(const std::filesystem::path& path, std::error_code& error) {
    // O_EXCL makes the test for the name and the creation one step, and it refuses a symbolic link
    // of that name too.
    auto native = std::make_unique<Native>(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!native->fd.valid()) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    // Readable by all, as files made for the user are, whatever the umask.
    ::fchmod(native->fd.get(), 0644);
    error.clear();
    return NewFile(path, std::move(native));
}

void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(native_->fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path_);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void NewFile::flush() {
    if (::fsync(native_->fd.get()) != 0) fail("cannot flush", path_);
}

void NewFile::close() {
    // Ownership is given up first, so the destructor cannot close the same number again after
    // another file has received it.
    if (::close(native_->fd.release()) != 0) fail("cannot close", path_);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Both paths must be on the same file system, as rename does not copy.
    if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot replace", to);
}

void sync_folder(const std::filesystem::path& folder) noexcept {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) ::fsync(directory.get());
}

}  // namespace quarn
