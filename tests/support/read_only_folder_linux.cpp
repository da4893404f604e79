/*
 * Refuses writes by one of two routes, chosen by the effective user id, and records in a flag
 * which one took effect. The destructor undoes only the recorded route, so a failed attempt at the
 * immutable flag leaves nothing to restore.
 */
#include "support/read_only_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/file_descriptor_posix.h"

namespace quarn::test {

namespace {

// Sets or clears the immutable flag; false when the file system or our privileges do not allow it.
bool set_immutable(const std::filesystem::path& folder, bool on) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
    // The set call replaces the whole flag word, so the current flags are read first and only this
    // bit changes.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
        // The mode is saved before the write bits go: 0755 becomes 0555 while held and 0755 again
        // afterwards.
        old_perms_ = std::filesystem::status(folder_).permissions();
        std::filesystem::permissions(folder_,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        by_permissions_ = true;
        return;
    }
    immutable_ = set_immutable(folder_, true);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (by_permissions_) std::filesystem::permissions(folder_, old_perms_);
    if (immutable_) set_immutable(folder_, false);
}

}  // namespace quarn::test
