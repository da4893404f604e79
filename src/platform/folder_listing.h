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

// How many folders this process has listed so far: tests count a job's walks by it.
std::uint64_t folders_listed();

}  // namespace quarn
