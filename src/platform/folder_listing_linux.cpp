#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/entry_facts_posix.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

std::atomic<std::uint64_t> listings{0};

// Closes the directory stream it owns (and with it the descriptor it was opened on).
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir) : dir_(dir) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir_) ::closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

[[noreturn]] void fail(const char* what, const NativePath& path, int error = errno) {
    throw filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

NativePath native_form(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path shown_form(const NativePath& path) { return path; }

std::int64_t epoch_seconds(std::int64_t stamp_time) {
    std::int64_t seconds = stamp_time / NANOSECONDS_PER_SECOND;
    return stamp_time % NANOSECONDS_PER_SECOND < 0 ? seconds - 1 : seconds;
}

std::vector<ListedEntry> list_folder(const NativePath& folder) {
    listings.fetch_add(1, std::memory_order_relaxed);
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) fail("cannot open folder", folder);
    DirectoryStream dir(::fdopendir(descriptor));
    if (!dir.get()) {
        int error = errno;
        ::close(descriptor);
        fail("cannot open folder", folder, error);
    }
    std::vector<ListedEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir.get());
        if (!found) {
            if (errno != 0) fail("cannot list folder", folder);
            return entries;
        }
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
        ListedEntry entry;
        entry.name = found->d_name;
        // Relative to the open folder: no path is resolved again per entry.
        struct stat info {};
        if (::fstatat(descriptor, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.facts = facts_of(info);
        } else {
            entry.unreadable = std::error_code(errno, std::generic_category());
        }
        entries.push_back(std::move(entry));
    }
}

std::optional<EntryFacts> entry_facts(const NativePath& path, bool follow_links) {
    struct stat info {};
    int read = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (read == 0) return facts_of(info);
    if (errno == ENOENT || (follow_links && errno == ELOOP)) return std::nullopt;
    fail("cannot read", path);
}

std::uint64_t folders_listed() { return listings.load(std::memory_order_relaxed); }

}  // namespace quarn
