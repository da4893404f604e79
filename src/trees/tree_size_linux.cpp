#include "trees/tree_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

// Storage aligned for the records that getdents64 fills.
struct alignas(dirent64) DirentBlock {
    char bytes[64];
};

constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

[[noreturn]] void throw_size_error(const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error("cannot read the size of", path,
                                            std::error_code(error, std::generic_category()));
}

// Walks one open folder by descriptor: no path is rebuilt per file, and entries the kernel already
// typed need no extra call. `where` is only for the error text. `file` hears each regular file.
template <typename File>
void walk_files(int folder, const std::filesystem::path& where, File& file) {
    // On the heap: one buffer per level of a deep tree would not fit a thread's stack.
    std::vector<DirentBlock> blocks(32 * 1024 / sizeof(DirentBlock));
    char* buffer = reinterpret_cast<char*>(blocks.data());
    for (;;) {
        ssize_t read = ::getdents64(folder, buffer, blocks.size() * sizeof(DirentBlock));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return;  // an unreadable rest of a listing adds nothing
        for (ssize_t at = 0; at < read;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            unsigned char type = entry->d_type;
            struct stat info {};
            if (type != DT_DIR) {
                if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) throw_size_error(where / name, errno);
                if (S_ISDIR(info.st_mode)) type = DT_DIR;  // the file system did not type it
            }
            if (type == DT_DIR) {
                FileDescriptor child(::openat(folder, name, DIRECTORY_FLAGS));
                if (child.get() >= 0) walk_files(child.get(), where / name, file);
            } else if (S_ISREG(info.st_mode)) {
                file(info);
            }
        }
    }
}

template <typename File>
void walk_tree(const std::filesystem::path& folder, File file) {
    FileDescriptor top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0) return;  // a folder that cannot be listed adds nothing
    walk_files(top.get(), folder, file);
}

}  // namespace

TreeTotals tree_totals(const std::filesystem::path& folder) {
    TreeTotals total;
    walk_tree(folder, [&](const struct stat& info) {
        total.bytes += static_cast<std::uintmax_t>(info.st_size);
        ++total.files;
    });
    return total;
}

TreeUse tree_use(const std::filesystem::path& folder) {
    TreeUse use;
    walk_tree(folder, [&](const struct stat& info) {
        auto size = static_cast<std::uintmax_t>(info.st_size);
        use.total += size;
        if (info.st_nlink > 1) {
            use.linked.push_back(
                {FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}, size});
        } else {
            use.alone += size;
        }
    });
    return use;
}

std::uintmax_t tree_size_bytes(const std::filesystem::path& folder) { return tree_totals(folder).bytes; }

}  // namespace quarn
