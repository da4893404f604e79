#pragma once
// Copying whole folder trees with their modification times, as fast as the kernel allows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

#include "trees/tree_plan.h"

namespace quarn {

enum class CopyInto {
    new_folder,       // the target must not exist; it is created
    existing_folder,  // merge into the target: folders merged, files of the same name replaced
};

// Told once per regular file copied, with its size; may run on any of the copy's threads at once.
using CopiedFile = std::function<void(std::uintmax_t bytes)>;
// What a copy may do beyond copying.
struct CopyOptions {
    // Each file's source is looked at when it is opened and again after it is copied; one whose
    // size or modification time is no longer what the plan found fails the copy with
    // source_changed().
    bool check_sources = false;
    // Runs after each file's bytes are in, before its source is looked at again (tests change a
    // file there, as a game saving during the copy would). May run on several threads at once.
    std::function<void(const std::filesystem::path& source)> after_file;
    // The job's progress; may be empty.
    CopiedFile copied;
    // Runs once each file's copy is made and its source found unchanged, with the source, the file
    // made (while it may still have a staging name) and whether it shares the earlier copy's bytes
    // (a reader of the copy finds it in the page cache). May run on several threads at once; what it
    // throws fails that file.
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& made, bool shared)> made_file;
};

// The error of a source file that changed while it was copied.
std::error_code source_changed();

// Copies every file (contents, permissions and modification time) and every folder (its
// permissions and modification time once its contents are in, the top folder included) that
// `plan` found below its source to `target`, giving the files the plan's access and sharing with
// its earlier copy the files it marks shared (a clone, else a hard link; a copy where that fails).
// Links are copied as links and never followed; only the source itself may be reached through
// one. An entry that cannot be copied does not stop the walk; the copy then fails as a whole at
// the end. A merge never writes through a link in the target, and a replaced entry is made aside
// first, so no half-copied file takes the old one's place. The plan is not listed again.
// Throws std::filesystem::filesystem_error (or std::runtime_error) describing the first failure.
void copy_tree(const TreePlan& plan, const std::filesystem::path& target, CopyInto mode,
               const CopyOptions& options = {});
// The same for a plan of `source` that shares nothing and keeps the source's access.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode,
               const CopyOptions& options = {});

}  // namespace quarn
