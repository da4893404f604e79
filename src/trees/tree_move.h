#pragma once
// Moving a folder tree: a rename where the file system allows it, else a copy and a delete.
#include <filesystem>

namespace quarn {

// Moves `from` to `to`, which must not exist. Renames when it can (never replacing an entry of
// that name); otherwise copies the tree with its modification times into a staging folder, puts it
// in place whole and deletes the original (see staging.h), so a kill never leaves a partial `to`.
// On failure `from` is left whole: a partial copy is removed, and so is the complete copy when
// `from` cannot be set aside for its delete (drop_tree). A delete that stops after that leaves
// only what waits in `from`'s staging folder. Throws std::filesystem::filesystem_error.
void move_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quarn
