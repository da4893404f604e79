#pragma once
// Moving a folder tree: a rename where the file system allows it, else a copy and a delete.
#include <filesystem>

namespace quarn {

// Moves `from` to `to`, which must not exist. Renames when it can (never replacing an entry of
// that name); otherwise copies the tree with its modification times into a staging folder, puts it
// in place whole and deletes the original (see staging.h), so a kill never leaves a partial `to`.
// On failure `from` is left whole: a partial copy is removed, and a delete that stopped halfway
// is undone from the complete copy. Only when that undoing fails too does `to` keep the tree,
// whole, beside what is left of `from`. Throws std::filesystem::filesystem_error.
void move_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quarn
