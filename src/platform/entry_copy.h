#pragma once
// The steps of a tree copy that each OS takes its own way: making one folder, file, link or other
// entry with its source's times and permissions (the walk lists folders with folder_listing.h). No step follows a link
// unless it says so. Paths are in the OS's own form (native_form); a failing step throws
// std::filesystem::filesystem_error naming the path to blame in the form a person knows.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/folder_listing.h"

namespace quarn {

// The access a copy gives the files it makes: its source's, read-only (a snapshot, so a program
// that writes a file in place is refused rather than changing every snapshot that shares it), or
// writable by its owner (a world put back from a snapshot).
enum class FileAccess { as_source, read_only, writable };

// The permissions a file made with `access` gets from a source with `permissions`.
std::uint32_t made_permissions(std::uint32_t permissions, FileAccess access);

// The one rule for sharing: `earlier`, a file of an earlier copy, may stand for the copy of
// `source` that `access` would make when it is a plain file with the source's size, modification
// time and the permissions that copy would get, and the source has no other name than the earlier
// copy itself (a file linked elsewhere too would tie that other place to every snapshot). Facts
// that do not tell the links (0) count as one.
bool may_share(const EntryFacts& source, const EntryFacts& earlier, FileAccess access);

// A file opened to be copied, with what the copy needs to know of it.
class SourceFile {
public:
    SourceFile(SourceFile&&) noexcept;
    SourceFile& operator=(SourceFile&&) noexcept;
    ~SourceFile();
    const NativePath& path() const { return path_; }
    std::uint64_t size() const { return facts_.size; }
    const EntryStamp& stamp() const { return facts_.stamp; }
    // Links and identity included.
    const EntryFacts& facts() const { return facts_; }

private:
    friend class EntryCopier;
    struct Native;  // the OS's handle
    SourceFile(NativePath path, std::unique_ptr<Native> native, EntryFacts facts);
    NativePath path_;
    std::unique_ptr<Native> native_;
    EntryFacts facts_;
};

// Whether a step may reach a folder through a link (the top of a copy may be one).
enum class Links { follow, refuse };

// The steps, safe to call from many threads at once; one copier serves one tree copy, and gives
// the files it makes `access`.
class EntryCopier {
public:
    explicit EntryCopier(FileAccess access = FileAccess::as_source);
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;
    ~EntryCopier();

    // Creates a folder that the copy can fill whatever the source's permissions; false when an
    // entry of that name exists already.
    bool make_folder(const NativePath& path, const EntryStamp& source);
    // Readies an existing folder to be merged into, opening it to the copy while it is filled;
    // false when `path` is no folder (or, with Links::refuse, a link to one).
    bool merge_folder(const NativePath& path, Links links);
    // Gives a filled folder its source's permissions and times.
    void finish_folder(const NativePath& path, const EntryStamp& source);

    // The file `name` of `folder`, opened to be copied; never through a link.
    SourceFile open_file(const FolderHandle& folder, const NativePath& name);
    // Creates the file `name` in `folder`, which must not exist, with the source's contents,
    // permissions and times. On failure nothing is left there.
    void copy_file(SourceFile& source, const FolderHandle& folder, const NativePath& name);
    // Makes the file `target_name` in `target` share the bytes of the file `name` in `earlier`, an
    // earlier copy of the file `name` in `source_folder` whose facts the plan found (`source`),
    // instead of copying them: a clone where the file system has them (a file of its own; may_share
    // is checked on the earlier file again), else a hard link made relative to both folders, which
    // takes the plan's look at the earlier file for its own: a snapshot never changes once made, and
    // a name removed since leaves nothing to link. False, with nothing made, when neither way works;
    // the caller then copies.
    bool share_file(const FolderHandle& source_folder, const NativePath& name, const EntryFacts& source,
                    const FolderHandle& earlier, const FolderHandle& target, const NativePath& target_name);
    // True when the file `name` of `folder` is still a file with the size and modification time of
    // `facts` (a rewrite or a rename over it changes them): one look, relative to the folder.
    bool unchanged(const FolderHandle& folder, const NativePath& name, const EntryFacts& facts);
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
    FileAccess access_;
    std::unique_ptr<State> state_;
};

}  // namespace quarn
