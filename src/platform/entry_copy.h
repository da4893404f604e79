#pragma once
// The steps of a tree copy that each OS takes its own way: listing a folder, and making one folder,
// file, link or other entry with its source's times and permissions. No step follows a link unless
// it says so. Paths are in the OS's own form (native_form); a failing step throws
// std::filesystem::filesystem_error naming the path to blame in the form a person knows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

// What a folder listing tells of an entry, links not followed. `other` is what only POSIX has:
// FIFOs, sockets, device nodes.
enum class EntryKind { file, folder, link, other };

// What a copy carries from an entry to its copy, in the OS's own units: access and modification
// times, and the permissions (POSIX mode bits, or Windows attributes such as read-only and hidden).
struct EntryStamp {
    std::int64_t accessed = 0;
    std::int64_t modified = 0;
    std::uint32_t permissions = 0;
};

// A file opened to be copied, with what the copy needs to know of it.
class SourceFile {
public:
    SourceFile(SourceFile&&) noexcept;
    SourceFile& operator=(SourceFile&&) noexcept;
    ~SourceFile();
    const NativePath& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    const EntryStamp& stamp() const { return stamp_; }

private:
    friend class EntryCopier;
    struct Native;  // the OS's handle
    SourceFile(NativePath path, std::unique_ptr<Native> native, std::uint64_t size, EntryStamp stamp);
    NativePath path_;
    std::unique_ptr<Native> native_;
    std::uint64_t size_ = 0;
    EntryStamp stamp_;
};

// Whether a step may reach a folder through a link (the top of a copy may be one).
enum class Links { follow, refuse };

// The steps, safe to call from many threads at once; one copier serves one tree copy.
class EntryCopier {
public:
    EntryCopier();
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;
    ~EntryCopier();

    // Calls `visit` for each entry of `folder` but "." and "..", then throws if the listing broke off.
    void list(const NativePath& folder, const std::function<void(const NativePath& name, EntryKind kind)>& visit);
    // The stamp of the folder at `path`; throws not_a_directory when it is none.
    EntryStamp folder_stamp(const NativePath& path, Links links);
    // Creates a folder that the copy can fill whatever the source's permissions; false when an
    // entry of that name exists already.
    bool make_folder(const NativePath& path, const EntryStamp& source);
    // Readies an existing folder to be merged into, opening it to the copy while it is filled;
    // false when `path` is no folder (or, with Links::refuse, a link to one).
    bool merge_folder(const NativePath& path, Links links);
    // Gives a filled folder its source's permissions and times.
    void finish_folder(const NativePath& path, const EntryStamp& source);

    SourceFile open_file(const NativePath& path);
    // Creates `target`, which must not exist, with the file's contents, permissions and times.
    // On failure nothing is left at `target`.
    void copy_file(SourceFile& source, const NativePath& target);
    // Makes `target` share the bytes of `earlier`, an earlier copy of `source`, instead of copying
    // them: only when `earlier` is a plain file with the source's size, modification time and
    // permissions. A clone where the file system has them (`target` is then a file of its own),
    // else a hard link to `earlier`. False, with nothing made at `target`, when `earlier` does not
    // match or neither way works; the caller then copies.
    bool share_file(const NativePath& earlier, const SourceFile& source, const NativePath& target);
    // True when the file at `source`'s path still has the size and modification time it had when
    // it was opened (a rewrite or a rename over it changes them).
    bool unchanged(const SourceFile& source);
    // Makes `target` a link to where the link `source` leads, with its times.
    void copy_link(const NativePath& source, const NativePath& target);
    // Makes `target` anew as the FIFO or the like that `source` is, without opening it.
    void copy_other(const NativePath& source, const NativePath& target);

    // Puts the entry `staged` in place of `target`, replacing a file or link of that name.
    void replace(const NativePath& staged, const NativePath& target);
    // Removes a file or link, quietly.
    void remove(const NativePath& path) noexcept;

private:
    struct State;  // what the OS's steps learn while copying
    std::unique_ptr<State> state_;
};

}  // namespace quarn
