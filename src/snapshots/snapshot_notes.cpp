/*
 * Keeps two sets of snapshot folder names in one JSON file of the backup root. Reading is lenient:
 * a file that cannot be read or parsed gives empty notes. A change is one pass: read, edit, drop
 * names without a folder, compare, and write only on a difference.
 */
#include "snapshots/snapshot_notes.h"

#include "core/json.h"
#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Far more than any backup root's names need; a bigger file is no notes file of ours.
constexpr std::size_t MAX_NOTES_BYTES = 4 * 1024 * 1024;

std::set<std::string> names_in(const Json& record, const char* key) {
    std::set<std::string> names;
    auto list = record.find(key);
    if (list == record.end() || !list->is_array()) return names;
    for (const auto& name : *list) {
        if (name.is_string()) names.insert(name.get<std::string>());
    }
    return names;
}

void drop_gone(const fs::path& backup_root, std::set<std::string>& names) {
    for (auto it = names.begin(); it != names.end();) {
        std::error_code error;
        // Links are not followed, so a link or a plain file of that name counts as gone.
        bool there = fs::symlink_status(backup_root / path_from_utf8(*it), error).type() == fs::file_type::directory;
        it = there ? std::next(it) : names.erase(it);
    }
}

}  // namespace

SnapshotNotes read_notes(const fs::path& backup_root) {
    SnapshotNotes notes;
    auto bytes = read_small_file(backup_root / path_from_utf8(std::string(NOTES_FILE_NAME)), MAX_NOTES_BYTES);
    if (!bytes) return notes;
    Json record;
    try {
        record = parse_json(*bytes);
    } catch (const JsonError&) {
        return notes;
    }
    if (!record.is_object()) return notes;
    notes.pinned = names_in(record, "pinned");
    notes.before_restore = names_in(record, "before_restore");
    return notes;
}

void change_notes(const fs::path& backup_root, const std::function<void(SnapshotNotes&)>& change) {
    // The copy from before the edit is what the result is compared with, so dropped names alone
    // also cause a write.
    const SnapshotNotes before = read_notes(backup_root);
    SnapshotNotes notes = before;
    change(notes);
    drop_gone(backup_root, notes.pinned);
    drop_gone(backup_root, notes.before_restore);
    // Nothing to note leaves the backup root as it was: no file appears where nobody pinned.
    if (notes.pinned == before.pinned && notes.before_restore == before.before_restore) return;
    Json record{{"pinned", notes.pinned}, {"before_restore", notes.before_restore}};
    fs::path file = backup_root / path_from_utf8(std::string(NOTES_FILE_NAME));
    remove_replace_leftovers(file);
    atomic_replace_file(file, record.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
}

void carry_notes(SnapshotNotes& notes, const std::string& old_name, const std::string& new_name) {
    for (auto* names : {&notes.pinned, &notes.before_restore}) {
        // Only a name that was noted is entered anew, so renaming a snapshot without notes adds
        // none.
        if (names->erase(old_name) > 0) names->insert(new_name);
    }
}

}  // namespace quarn
