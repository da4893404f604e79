#pragma once
// Listing one folder: the one way every walk of a tree learns what a folder holds. Each entry comes
// with what a walk needs of it (its kind, size, times, permissions and, where the OS tells it in the
// same call, which file it is), links not followed, so a walk needs no further call per entry.
// Paths are in the OS's own form (native_form); failures throw std::filesystem::filesystem_error
// naming the path in the form a person knows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quarn {

using NativePath = std::filesystem::path::string_type;

// `path` in the form the steps take (on Windows the extended-length form).
NativePath native_form(const std::filesystem::path& path);
// A path of that form as it is shown in failures.
std::filesystem::path shown_form(const NativePath& path);

inline NativePath joined(const NativePath& folder, const NativePath& name) {
    NativePath path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += std::filesystem::path::preferred_separator;
    path += name;
    return path;
}

// What an entry is, links not followed. `other` is what only POSIX has: FIFOs, sockets, devices.
enum class EntryKind { file, folder, link, other };

// What a copy carries from an entry to its copy, in the OS's own units: access and modification
// times, and the permissions (POSIX mode bits, or Windows attributes such as read-only and hidden).
struct EntryStamp {
    std::int64_t accessed = 0;
    std::int64_t modified = 0;
    std::uint32_t permissions = 0;
};

// Seconds since the epoch of a time in an EntryStamp's units.
std::int64_t epoch_seconds(std::int64_t stamp_time);

// Which file an entry is: device and inode on POSIX, volume and file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

struct EntryFacts {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;  // files only
    EntryStamp stamp;
    // How many names the file has, and which file it is; 0 links: the listing does not tell
    // (Windows' listing), entry_facts does.
    std::uint32_t links = 0;
    FileIdentity identity;
};

struct ListedEntry {
    NativePath name;
    EntryFacts facts;
    std::error_code unreadable;  // set when the entry was listed but its facts could not be read
};

// The entries of `folder` but "." and "..", in no particular order. `folder` itself may be reached
// through a link. Throws filesystem_error when the folder cannot be listed.
std::vector<ListedEntry> list_folder(const NativePath& folder);

// The facts of one entry, following a link at `path` or not; nothing when there is no entry of
// that name (or, followed, a link leads nowhere). Throws filesystem_error on any other failure.
std::optional<EntryFacts> entry_facts(const NativePath& path, bool follow_links);

// What tells that a folder's entries changed: which folder it is, and its modification and status
// change times (an entry added, removed or renamed in it changes both, and the second cannot be set
// back), in the units of EntryStamp.
struct FolderState {
    FileIdentity identity;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
};

// An open folder whose entries are reached by name alone: on Linux its descriptor, so that a walk
// resolves no path again per entry; on Windows its path. Move-only; closed when it goes.
class FolderHandle {
public:
    // Opens `path`, following a link there only when `follow_link`. Throws filesystem_error.
    explicit FolderHandle(const NativePath& path, bool follow_link = true);
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    const NativePath& path() const { return path_; }
    NativePath path_of(const NativePath& name) const { return joined(path_, name); }
    // The entries, as list_folder gives them.
    std::vector<ListedEntry> list() const;
    // The facts of the entry `name`, links not followed; nothing when there is none. Throws
    // filesystem_error on any other failure.
    std::optional<EntryFacts> facts_of(const NativePath& name) const;
    // Its folder `name`, opened relative to it; never through a link. Throws filesystem_error.
    FolderHandle below(const NativePath& name) const;
    // Its identity and times. Throws filesystem_error.
    FolderState state() const;
    // The names of its sub-folders (links are none), with no look at each entry where the listing
    // tells the kinds; not counted by folders_listed. Throws filesystem_error when it cannot be listed.
    std::vector<NativePath> folder_names() const;
    // The OS's handle: the descriptor on POSIX; -1 on Windows, where the path serves.
    int native() const { return native_; }

private:
    FolderHandle() = default;
    NativePath path_;
    int native_ = -1;
};

// How many folders this process has listed so far: tests count a job's walks by it.
std::uint64_t folders_listed();

}  // namespace quarn
