#include "snapshots/tree_move.h"

#include "platform/file_ops.h"
#include "snapshots/tree_copy.h"

namespace quarn {

namespace fs = std::filesystem;

void move_tree(const fs::path& from, const fs::path& to) {
    std::error_code rename_error;
    if (rename_no_replace(from, to, rename_error)) return;
    if (rename_error == std::errc::file_exists) throw fs::filesystem_error("cannot move", from, to, rename_error);

    try {
        copy_tree(from, to, CopyInto::new_folder);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        throw;
    }
    std::error_code delete_error;
    fs::remove_all(from, delete_error);
    if (!delete_error) return;
    // Put back what the delete took, so the original is whole again, then drop the copy.
    try {
        copy_tree(to, from, CopyInto::existing_folder);
        fs::remove_all(to);
    } catch (...) {
        // The copy at `to` stays: it is now the only whole one.
    }
    throw fs::filesystem_error("cannot move", from, to, delete_error);
}

}  // namespace quarn
