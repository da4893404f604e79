/*
 * Identifies an entry by device and inode through stat, which follows symbolic links, so a link
 * and its target give the same pair.
 */
#include "support/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace quarn::test {

std::pair<std::uint64_t, std::uint64_t> file_identity(const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) throw std::system_error(errno, std::generic_category(), "stat");
    return {static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

}  // namespace quarn::test
