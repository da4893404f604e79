#include "trees/tree_move.h"

#include "platform/file_ops.h"
#include "trees/staging.h"
#include "trees/tree_copy.h"

namespace quarn {

namespace fs = std::filesystem;

void move_tree(const fs::path& from, const fs::path& to) {
    std::error_code rename_error;
    if (rename_no_replace(from, to, rename_error)) return;
    if (rename_error == std::errc::file_exists) throw fs::filesystem_error("cannot move", from, to, rename_error);

    // Filled aside and put in place whole, so a kill half-way never leaves a partial `to`.
    try {
        copy_tree(from, begin_staging(to), CopyInto::new_folder);
        put_in_place(to);
    } catch (...) {
        discard_staging(to);
        throw;
    }
    std::error_code delete_error;
    try {
        drop_tree(from);
        return;
    } catch (const fs::filesystem_error& failure) {
        delete_error = failure.code();
    }
    // Put back what the delete took, so the original is whole again, then drop the copy.
    try {
        copy_tree(to, from, CopyInto::existing_folder);
        discard_staging(from);
        remove_tree(to);
    } catch (...) {
        // The copy at `to` stays: it is now the only whole one.
    }
    throw fs::filesystem_error("cannot move", from, to, delete_error);
}

}  // namespace quarn
