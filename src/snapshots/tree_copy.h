#pragma once
// Copying whole folder trees with their modification times, as fast as the kernel allows.
#include <cstdint>
#include <filesystem>
#include <functional>

namespace quarn {

enum class CopyInto {
    new_folder,       // the target must not exist; it is created
    existing_folder,  // merge into the target: folders merged, files of the same name replaced
};

// Told once per regular file copied, with its size; may run on any of the copy's threads at once.
using CopiedFile = std::function<void(std::uintmax_t bytes)>;

// Copies every file (contents, permissions and modification time) and every folder (its
// permissions and modification time once its contents are in, the top folder included) from
// `source` to `target`. Links are copied as links and never followed; only `source` itself may be
// reached through one. An entry that cannot be copied does not stop the walk; the copy then fails
// as a whole at the end. A merge never writes through a link in the target, and a replaced entry
// is made aside first, so no half-copied file takes the old one's place.
// Throws std::filesystem::filesystem_error (or std::runtime_error) describing the first failure.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode,
               CopiedFile copied = {});

}  // namespace quarn
