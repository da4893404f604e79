/*
 * Linux versions of the file operations, each a thin layer over a few system or library calls,
 * with no state shared between them. The rename and the tree removal report failure through
 * `error` and false; remove_plain_file and modification_time throw, and allocation_unit falls back
 * to its guess.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quarn {

namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    // The kernel checks for the name and renames in one step. A file system without this flag
    // makes the call fail, and that error is returned rather than falling back to a replacing
    // rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        error.clear();
        return true;
    }
    error = std::error_code(errno, std::generic_category());
    return false;
}

bool remove_tree(const std::filesystem::path& path, std::error_code& error) {
    // libstdc++'s POSIX remove_all examines each entry with lstat and unlinks links unfollowed.
    std::filesystem::remove_all(path, error);
    return !error;
}

bool remove_plain_file(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT) return false;
        throw_errno("cannot examine", path);
    }
    if (!S_ISREG(facts.st_mode)) return false;
    if (::unlink(path.c_str()) != 0) {
        // The name vanished after lstat saw it, which counts the same as never having been there.
        if (errno == ENOENT) return false;
        throw_errno("cannot remove", path);
    }
    return true;
}

bool is_held_file_error(const std::error_code& error) {
    // Comparing with std::errc matches by meaning, so EBUSY counts in the system category as well
    // as the generic one.
    return error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy ||
           error == std::errc::resource_unavailable_try_again;
}

std::chrono::sys_time<std::chrono::nanoseconds> modification_time(const std::filesystem::path& path) {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path)));
}

std::uintmax_t allocation_unit(const std::filesystem::path& path) {
    struct statvfs facts {};
    // f_frsize is the unit in which blocks are counted; f_bsize is only the preferred transfer
    // size and may differ.
    if (::statvfs(path.c_str(), &facts) != 0 || facts.f_frsize == 0) return GUESSED_ALLOCATION_UNIT;
    return facts.f_frsize;
}

}  // namespace quarn
