#pragma once
// Copying whole folder trees with their modification times, as fast as the kernel allows.
#include <filesystem>

namespace quarn {

enum class CopyInto {
    new_folder,       // the target must not exist; it is created
    existing_folder,  // merge into the target: folders merged, files of the same name replaced
};

// Copies every file (contents and modification time) and every folder (its modification time
// once its contents are in, the top folder included) from `source` to `target`. A file that
// cannot be copied does not stop the walk; the copy then fails as a whole at the end.
// Throws std::filesystem::filesystem_error (or std::runtime_error) describing the first failure.
void copy_tree(const std::filesystem::path& source, const std::filesystem::path& target, CopyInto mode);

}  // namespace quarn
