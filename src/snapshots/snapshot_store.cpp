/*
 * Loads the facts about a backup root's snapshots from one JSON file, lets a caller edit them and
 * replaces the file. While that file does not exist, the facts are gathered from the older notes
 * file and check marks, and the first write removes those. Reading is strict: a store that is
 * there but makes no sense throws before an edit runs, so it is not overwritten with an emptier
 * one. A snapshot's facts of an unknown key or kind are carried through a rewrite as they were.
 */
#include "snapshots/snapshot_store.h"

#include <optional>
#include <vector>

#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_names.h"
#include "trees/staging.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Room for years of snapshots with a content hash of every file; a bigger file is no store of ours.
constexpr std::size_t MAX_STORE_BYTES = 64 * 1024 * 1024;
constexpr std::size_t MAX_OLD_NOTES_BYTES = 4 * 1024 * 1024;
constexpr std::size_t MAX_OLD_MARK_BYTES = 64 * 1024;

// These keys are shared by facts_from and record_of. A store written under other spellings would
// still load, but those facts would end up in `more`. The first two are also the list names in the
// older notes file.
constexpr const char* PINNED = "pinned";
constexpr const char* BEFORE_RESTORE = "before_restore";
constexpr const char* CHECK = "check";
constexpr const char* WORLD_FOLDER = "world_folder";
constexpr const char* OFFSITE = "offsite";

// A copy's record; a malformed one reads as waiting, so that it is sent again rather than lost.
OffsiteCopy offsite_copy_from(const Json& record) {
    OffsiteCopy copy;
    if (!record.is_object()) return copy;
    // value() gives the fallback only for a missing key. A value of another kind, such as a text
    // under "tries", throws a type error, which facts_from catches.
    copy.copied = record.value("copied", false);
    copy.checked = record.value("checked", std::string());
    copy.tries = record.value("tries", 0);
    copy.next_try = record.value("next_try", 0.0);
    copy.why_waiting = record.value("why_waiting", std::string());
    return copy;
}

Json record_of(const OffsiteCopy& copy) {
    Json record{{"copied", copy.copied}};
    if (!copy.checked.empty()) record["checked"] = copy.checked;
    if (copy.tries != 0) record["tries"] = copy.tries;
    if (copy.next_try != 0) record["next_try"] = copy.next_try;
    if (!copy.why_waiting.empty()) record["why_waiting"] = copy.why_waiting;
    return record;
}
constexpr const char* CHECKED_AT = "checked_at";

struct Loaded {
    SnapshotStore store;
    int version = STORE_VERSION;
    std::vector<fs::path> old_files;  // what the store was read from before its first write
};

fs::file_type type_no_follow(const fs::path& path) {
    std::error_code error;
    // A link reports as a link and not as what it points to, so a link to a folder is no directory
    // here.
    return fs::symlink_status(path, error).type();
}

// The parsed document of a file that is there; nothing when there is none. Throws StoreUnreadable.
std::optional<Json> parsed_file(const fs::path& file, std::size_t max_bytes) {
    // Absent and unreadable are kept apart: nullopt lets load go on to the older files, while a
    // file that is there but fails a later step throws.
    if (type_no_follow(file) == fs::file_type::not_found) return std::nullopt;
    std::optional<std::string> bytes = read_small_file(file, max_bytes);
    if (!bytes) throw StoreUnreadable(utf8_of(file.filename()) + " cannot be read");
    Json record;
    try {
        record = parse_json(*bytes);
    } catch (const JsonError& failure) {
        throw StoreUnreadable(utf8_of(file.filename()) + " cannot be read: " + failure.what());
    }
    if (!record.is_object()) throw StoreUnreadable(utf8_of(file.filename()) + " is not a record of snapshots");
    return record;
}

SnapshotFacts facts_from(const Json& record) {
    if (!record.is_object()) throw StoreUnreadable("a snapshot's facts are not a record");
    SnapshotFacts facts;
    // A known key with a value of another kind falls through to the last branch: "pinned": "yes"
    // lands in `more` and is written back unchanged.
    for (const auto& [key, value] : record.items()) {
        if (key == PINNED && value.is_boolean()) {
            facts.pinned = value.get<bool>();
        } else if (key == BEFORE_RESTORE && value.is_boolean()) {
            facts.before_restore = value.get<bool>();
        } else if (key == CHECK && value.is_string()) {
            facts.check = value.get<std::string>();
        } else if (key == WORLD_FOLDER && value.is_string()) {
            facts.world_folder = value.get<std::string>();
        } else if (key == OFFSITE && value.is_object()) {
            try {
                for (const auto& [target, copy] : value.items()) facts.offsite[target] = offsite_copy_from(copy);
            } catch (const Json::exception&) {
                facts.more[key] = value;  // of a kind this version cannot read: kept as it was
                // An earlier target may already have been read when a later one throws. Emptying
                // the map keeps record_of from writing a partial list beside the whole one in
                // `more`.
                facts.offsite.clear();
            }
        } else if (key == CHECKED_AT && value.is_number() && value.get<double>() > 0) {
            facts.checked_at = value.get<double>();
        } else {
            facts.more[key] = value;
        }
    }
    return facts;
}

Json record_of(const SnapshotFacts& facts) {
    Json record = Json::object();
    if (facts.pinned) record[PINNED] = true;
    if (facts.before_restore) record[BEFORE_RESTORE] = true;
    if (!facts.check.empty()) record[CHECK] = facts.check;
    if (!facts.world_folder.empty()) record[WORLD_FOLDER] = facts.world_folder;
    if (!facts.offsite.empty()) {
        Json copies = Json::object();
        for (const auto& [target, copy] : facts.offsite) copies[target] = record_of(copy);
        record[OFFSITE] = std::move(copies);
    }
    if (facts.checked_at > 0) record[CHECKED_AT] = facts.checked_at;
    for (const auto& [key, value] : facts.more.items()) record[key] = value;
    return record;
}

// The names an older notes file lists under `key`.
std::vector<std::string> old_names(const Json& record, const char* key) {
    std::vector<std::string> names;
    auto list = record.find(key);
    if (list == record.end() || !list->is_array()) return names;
    for (const auto& name : *list) {
        if (name.is_string()) names.push_back(name.get<std::string>());
    }
    return names;
}

// Folds in the check marks that older versions kept in the settings folder, one file per snapshot
// path ("<path>\n<reason>"), for the snapshots of this backup root.
void read_old_marks(const StorePlace& place, Loaded& loaded) {
    if (place.old_marks.empty()) return;
    const fs::path root = place.backup_root.lexically_normal();
    std::error_code error;
    // The error_code forms do not throw: a folder that is missing or fails midway just ends the
    // loop.
    for (fs::directory_iterator it(place.old_marks, error), end; !error && it != end; it.increment(error)) {
        std::optional<std::string> bytes = read_small_file(it->path(), MAX_OLD_MARK_BYTES);
        std::size_t line_end = bytes ? bytes->find('\n') : std::string::npos;
        if (line_end == std::string::npos) continue;
        fs::path snapshot = path_from_utf8(bytes->substr(0, line_end)).lexically_normal();
        // Paths are compared as normalised text, without a look at the disk. A mark for another
        // backup root, or with no reason after the line break, is passed over and its file is left
        // in place.
        if (snapshot.parent_path() != root || bytes->size() == line_end + 1) continue;
        loaded.store.snapshots[utf8_of(snapshot.filename())].check = bytes->substr(line_end + 1);
        loaded.old_files.push_back(it->path());
    }
}

Loaded load(const StorePlace& place) {
    Loaded loaded;
    if (std::optional<Json> record = parsed_file(place.file(), MAX_STORE_BYTES)) {
        auto version = record->find("version");
        if (version == record->end() || !version->is_number_integer() || version->get<int>() < 1)
            throw StoreUnreadable("the store beside the snapshots has no version");
        // A file written by a later version keeps its number: 3 stays 3 when this program rewrites
        // it, while its unknown facts travel in `more`.
        loaded.version = std::max(version->get<int>(), STORE_VERSION);
        auto snapshots = record->find("snapshots");
        if (snapshots == record->end() || !snapshots->is_object())
            throw StoreUnreadable("the store beside the snapshots lists no snapshots");
        for (const auto& [name, facts] : snapshots->items()) loaded.store.snapshots[name] = facts_from(facts);
        return loaded;
    }
    const fs::path old_notes = place.backup_root / path_from_utf8(std::string(OLD_NOTES_FILE_NAME));
    if (std::optional<Json> record = parsed_file(old_notes, MAX_OLD_NOTES_BYTES)) {
        for (const auto& name : old_names(*record, PINNED)) loaded.store.snapshots[name].pinned = true;
        for (const auto& name : old_names(*record, BEFORE_RESTORE)) loaded.store.snapshots[name].before_restore = true;
        loaded.old_files.push_back(old_notes);
    }
    read_old_marks(place, loaded);
    return loaded;
}

// A snapshot that is listed, or being made (its facts are written before it appears).
bool is_there(const fs::path& backup_root, const std::string& name) {
    // The stored key is the listed form of the name, so it goes through listed_entry to reach a
    // folder whose real name is not valid UTF-8.
    const fs::path folder = listed_entry(backup_root, name);
    return type_no_follow(folder) == fs::file_type::directory ||
           type_no_follow(staging_folder(folder)) == fs::file_type::directory;
}

}  // namespace

SnapshotFacts SnapshotStore::facts_of(const std::string& name) const {
    auto found = snapshots.find(name);
    return found == snapshots.end() ? SnapshotFacts{} : found->second;
}

void SnapshotStore::carry(const std::string& old_name, const std::string& new_name) {
    // The facts are copied before both erasures, so a rename to the same name keeps them.
    SnapshotFacts facts = facts_of(old_name);
    snapshots.erase(old_name);
    snapshots.erase(new_name);
    if (!(facts == SnapshotFacts{})) snapshots[new_name] = std::move(facts);
}

fs::path StorePlace::file() const { return backup_root / path_from_utf8(std::string(STORE_FILE_NAME)); }

SnapshotStore read_store(const StorePlace& place) { return load(place).store; }

void change_store(const StorePlace& place, const std::function<void(SnapshotStore&)>& change) {
    Loaded loaded = load(place);
    // The copy shows whether anything changed. Older files force a write even without a change, so
    // their facts move into the store at once.
    const SnapshotStore before = loaded.store;
    SnapshotStore& store = loaded.store;
    change(store);
    for (auto it = store.snapshots.begin(); it != store.snapshots.end();) {
        // Entries at their defaults are dropped too, since facts_of gives the same for a name that
        // is not there.
        bool keep = !(it->second == SnapshotFacts{}) && is_there(place.backup_root, it->first);
        it = keep ? std::next(it) : store.snapshots.erase(it);
    }
    // Nothing new leaves the backup root as it was: no file appears where nothing is known.
    if (store == before && loaded.old_files.empty()) return;
    Json snapshots = Json::object();
    for (const auto& [name, facts] : store.snapshots) snapshots[name] = record_of(facts);
    Json record{{"version", loaded.version}, {"snapshots", std::move(snapshots)}};
    remove_replace_leftovers(place.file());
    atomic_replace_file(place.file(), record.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
    // Removal comes after the write, which throws on failure and so leaves the older files to be
    // read again. One that cannot be removed is not read again, since load stops at the store once
    // that exists.
    for (const auto& old : loaded.old_files) {
        std::error_code ignored;
        fs::remove(old, ignored);
    }
}

}  // namespace quarn
