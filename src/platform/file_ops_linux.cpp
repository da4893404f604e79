#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno("cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// mkstemp's name for a temporary beside `target`: this prefix and six letters or digits.
std::string temporary_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }
constexpr std::size_t temporary_random_length = 6;

bool is_temporary_name(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + temporary_random_length || !name.starts_with(prefix)) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

void atomic_replace_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string pattern = (folder / (temporary_prefix(target) + "XXXXXX")).string();
    FileDescriptor file(::mkstemp(pattern.data()));
    if (file.get() < 0) throw_errno("cannot create a temporary file", pattern);
    std::filesystem::path temporary = pattern;
    try {
        ::fchmod(file.get(), 0644);
        write_all(file.get(), bytes, temporary);
        if (::fsync(file.get()) != 0) throw_errno("cannot flush", temporary);
        if (::close(file.release()) != 0) throw_errno("cannot close", temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw_errno("cannot replace", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

void remove_replace_leftovers(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string prefix = temporary_prefix(target);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!is_temporary_name(entry.path().filename().string(), prefix)) continue;
        std::error_code error;
        // Not followed: a link of that name stays, and so does what it points at.
        if (entry.symlink_status(error).type() != std::filesystem::file_type::regular) continue;
        ::unlink(entry.path().c_str());
    }
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        error.clear();
        return true;
    }
    error = std::error_code(errno, std::generic_category());
    return false;
}

bool remove_plain_file(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT) return false;
        throw_errno("cannot examine", path);
    }
    if (!S_ISREG(facts.st_mode)) return false;
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        throw_errno("cannot remove", path);
    }
    return true;
}

bool is_held_file_error(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

std::chrono::sys_time<std::chrono::nanoseconds> modification_time(const std::filesystem::path& path) {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path)));
}

}  // namespace quarn
