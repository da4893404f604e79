#pragma once
// Copying whole folder trees with their modification times, as fast as the kernel allows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace quarn {

enum class CopyInto {
    new_folder,       // the target must not exist; it is created
    existing_folder,  // merge into the target: folders merged, files of the same name replaced
};

// Told once per regular file copied, with its size; may run on any of the copy's threads at once.
using CopiedFile = std::function<void(std::uintmax_t bytes)>;
// What a copy may do beyond copying.
struct CopyOptions {
    // An earlier copy of the same tree: a file whose relative path, size, modification time and
    // permissions equal those of its counterpart there shares that file's bytes (a clone, else a
    // hard link) instead of being copied. Empty: every file is copied.
    std::filesystem::path shared_from;
    // After each file is copied its source is looked at again; one whose size or modification
    // time changed meanwhile fails the copy with source_changed().
    bool check_sources = false;
    // Runs after each file's bytes are in, before its source is looked at again (tests change a
    // file there, as a game saving during the copy would). May run on several threads at once.
    std::function<void(const std::filesystem::path& source)> after_file;
    // The job's progress; may be empty.
    CopiedFile copied;
};

// The error of a source file that changed while it was copied.
std::error_code source_changed();

// Copies every file (contents, permissions and modification time) and every folder (its
// permissions and modification time once its contents are in, the top folder included) from
// `source` to `target`. Links are copied as links and never followed; only `source` itself may be
// reached through one. An entry that cannot be copied does not stop the walk; the copy then fails
// as a whole at the end. A merge never writes through a link in the target, and a replaced entry
// is made aside first, so no half-copied file takes the old one's place.
// Throws std::filesystem::filesystem_error (or std::runtime_error) describing the first failure.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode,
               const CopyOptions& options = {});

// The bytes a copy of `source` with `shared_from` would write: the sizes of its files that would
// not be shared. Links are not followed; what cannot be read counts as not shared.
std::uintmax_t bytes_to_copy(const std::filesystem::path& source, const std::filesystem::path& shared_from);

}  // namespace quarn
