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
    try {
        drop_tree(from);
    } catch (const fs::filesystem_error& failure) {
        // `from` could not be set aside, so it is whole where it was: the copy goes instead.
        try {
            drop_tree(to);
        } catch (...) {
            // Two whole copies stay; neither is lost.
        }
        throw fs::filesystem_error("cannot move", from, to, failure.code());
    }
}

}  // namespace quarn
