/*
 * Reads folders through an open descriptor, so entries are looked up relative to the folder itself
 * and not by resolving its path again. The path kept beside the descriptor goes into error
 * messages and names the folders opened below it. Full listings and folder-name listings share one
 * loop over the kernel's records, which rewinds first, so a handle can be listed repeatedly.
 * Failures throw filesystem_error, except that a missing entry gives an empty optional and an
 * unreadable entry keeps its own error in the listing.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/entry_facts_posix.h"

namespace quarn {

namespace {

using std::filesystem::filesystem_error;

// Counts calls of list() only; folder_names() leaves it alone. Relaxed order is enough because no
// other data is published through it.
std::atomic<std::uint64_t> listings{0};

// The default argument reads errno at the call, before building the exception can change it, so
// call this straight after the system call that failed.
[[noreturn]] void fail(const char* what, const NativePath& path, int error = errno) {
    throw filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Runs `each` on every entry of the open folder `descriptor` but "." and "..", read straight from
// the descriptor (a directory stream would take it over and close it).
template <typename Each>
void each_entry(int descriptor, const NativePath& path, Each each) {
    // The read position belongs to the descriptor and stays at the end after a listing; without
    // the rewind a second one would find nothing.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) fail("cannot list folder", path);
    // Aligned because the records are read in place as dirent64.
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        ssize_t got = ::getdents64(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot list folder", path);
        }
        if (got == 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
            // Records vary in length: with two of 24 and 32 bytes, got is 56 and at goes 0, 24,
            // 56.
            at += found->d_reclen;
            if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0) each(*found);
        }
    }
}

}  // namespace

NativePath native_form(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path shown_form(const NativePath& path) { return path; }

// Rounds down where plain division rounds toward zero: a stamp of -1 divides to 0 with remainder
// -1, so the result is -1, the second that contains it.
std::int64_t epoch_seconds(std::int64_t stamp_time) {
    std::int64_t seconds = stamp_time / NANOSECONDS_PER_SECOND;
    return stamp_time % NANOSECONDS_PER_SECOND < 0 ? seconds - 1 : seconds;
}

// O_DIRECTORY makes the open fail on anything but a folder. O_NOFOLLOW refuses a link only as the
// last part of the path; links earlier in it are still followed.
FolderHandle::FolderHandle(const NativePath& path, bool follow_link)
    : path_(path), native_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW))) {
    if (native_ < 0) fail("cannot open folder", path_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        if (native_ >= 0) ::close(native_);
        path_ = std::move(other.path_);
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (native_ >= 0) ::close(native_);
}

std::vector<ListedEntry> FolderHandle::list() const {
    listings.fetch_add(1, std::memory_order_relaxed);
    std::vector<ListedEntry> entries;
    each_entry(native_, path_, [&](const dirent64& found) {
        ListedEntry entry;
        entry.name = found.d_name;
        // Relative to the open folder: no path is resolved again per entry.
        struct stat info {};
        if (::fstatat(native_, found.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.facts = quarn::facts_of(info);
        } else {
            // An entry deleted since its record was read, for instance, stays in the result with
            // its error, and the listing goes on.
            entry.unreadable = std::error_code(errno, std::generic_category());
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

FolderHandle FolderHandle::below(const NativePath& name) const {
    FolderHandle opened;
    opened.path_ = path_of(name);
    // Opened from this descriptor, so it still reaches the right folder after this one has been
    // renamed. A link called name is refused, not followed.
    opened.native_ = ::openat(native_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (opened.native_ < 0) fail("cannot open folder", opened.path_);
    return opened;
}

FolderState FolderHandle::state() const {
    struct stat info {};
    // Asks the descriptor, so the answer is about the folder that was opened even if its path now
    // leads to another.
    if (::fstat(native_, &info) != 0) fail("cannot read", path_);
    return FolderState{quarn::facts_of(info).identity, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::vector<NativePath> FolderHandle::folder_names() const {
    std::vector<NativePath> names;
    each_entry(native_, path_, [&](const dirent64& found) {
        // A link to a folder has a type of its own here, so it is left out, as it is by the
        // fallback below.
        bool folder = found.d_type == DT_DIR;
        if (found.d_type == DT_UNKNOWN) {
            // A file system that does not tell kinds in its listing is asked per entry.
            struct stat info {};
            // An entry that cannot be read counts as no folder and is dropped silently, unlike in
            // list(), which reports it.
            folder = ::fstatat(native_, found.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (folder) names.emplace_back(found.d_name);
    });
    return names;
}

std::optional<EntryFacts> FolderHandle::facts_of(const NativePath& name) const {
    struct stat info {};
    if (::fstatat(native_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return quarn::facts_of(info);
    if (errno == ENOENT) return std::nullopt;
    fail("cannot read", path_of(name));
}

std::vector<ListedEntry> list_folder(const NativePath& folder) { return FolderHandle(folder).list(); }

std::optional<EntryFacts> entry_facts(const NativePath& path, bool follow_links) {
    struct stat info {};
    int read = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (read == 0) return facts_of(info);
    // When following, a dangling link and a loop of links both count as absent. Without following,
    // the link's own facts are returned instead.
    if (errno == ENOENT || (follow_links && errno == ELOOP)) return std::nullopt;
    fail("cannot read", path);
}

std::uint64_t folders_listed() { return listings.load(std::memory_order_relaxed); }

}  // namespace quarn
