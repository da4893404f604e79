/*
 * Keeps a JSON record for a snapshot with the hash, size and modification time of its files, and
 * puts it to use on both sides of a copy. Before the copy, share_only_known_equal weighs the plan
 * against the earlier record. During it, a HashRecorder gathers the new entries, which
 * write_hashes stores under a name that set_hashes_file puts into the store's facts. Later,
 * first_changed_file compares the snapshot on disk with its record. The keys built here come from
 * path_inside, so plan, copy and check must go through it to meet on the same spelling.
 */
#include "snapshots/file_hashes.h"

#include <set>
#include <vector>
#include <system_error>

#include "core/json.h"
#include "formats/content_hash.h"
#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* HASHES_FACT = "hashes";
// A record with another number, or with none, is read as no record at all.
constexpr int HASHES_VERSION = 1;
// Room for a world of a million files; a bigger file is none of ours.
constexpr std::size_t MAX_HASHES_BYTES = 256u << 20;

fs::path hashes_folder(const fs::path& backup_root) { return backup_root / path_from_utf8(HASHES_FOLDER_NAME); }

// Visits the readable files of the plan with their record key. Unreadable entries are left out, so
// a HashRecorder holds no planned size and time for them.
template <typename Visit>
void each_planned_file(const TreePlan& plan, Visit&& visit) {
    const NativePath top = native_form(plan.source);
    for (const PlannedFolder& folder : plan.folders) {
        for (const PlannedEntry& entry : folder.entries) {
            if (entry.facts.kind == EntryKind::file && !entry.unreadable)
                visit(path_inside(top, joined(folder.source, entry.name)), entry);
        }
    }
}

// True when the earlier copy's record vouches for a file of `facts`.
bool vouched(const FileHashes& earlier, const std::string& path, const EntryFacts& facts) {
    // Size and time must both match exactly; a newer time counts as unknown just as an older one
    // does. No file is opened here.
    auto found = earlier.find(path);
    return found != earlier.end() && found->second.size == facts.size && found->second.modified == facts.stamp.modified;
}

}  // namespace

// Cuts the top folder and one separator off by length alone, so `file` must lie below `top` and
// `top` must not end in a separator. With top "/b/w" (4 characters), "/b/w/db/CURRENT" is cut at 5
// and gives "db/CURRENT"; the top itself gives an empty path.
std::string path_inside(const NativePath& top, const NativePath& file) {
    if (file.size() <= top.size() + 1) return {};
    fs::path rest(file.substr(top.size() + 1));
    // The generic form joins names by "/" on Windows too, which keeps keys the same on each
    // platform. The copy below is needed because a std::u8string does not convert to std::string.
    std::u8string text = rest.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string hashes_file_of(const SnapshotFacts& facts) {
    auto found = facts.more.find(HASHES_FACT);
    return found != facts.more.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void set_hashes_file(SnapshotFacts& facts, const std::string& file_name) { facts.more[HASHES_FACT] = file_name; }

// All or nothing: one malformed entry discards the whole record, since a partial one would make
// intact files look as if they had been added later.
std::optional<FileHashes> read_hashes(const fs::path& backup_root, const std::string& file_name) {
    // The name is joined to the folder as a single component, so one with a separator is refused.
    if (file_name.empty() || file_name.find_first_of("/\\") != std::string::npos) return std::nullopt;
    std::optional<std::string> bytes =
        read_small_file(hashes_folder(backup_root) / path_from_utf8(file_name), MAX_HASHES_BYTES);
    if (!bytes) return std::nullopt;
    try {
        // Text that does not parse, and values of the wrong JSON type further down, throw and end
        // in the catch as no record.
        Json record = parse_json(*bytes);
        if (record.value("version", 0) != HASHES_VERSION || !record.contains("files") || !record["files"].is_object())
            return std::nullopt;
        FileHashes hashes;
        for (const auto& [path, file] : record["files"].items()) {
            if (!file.is_array() || file.size() != 3) return std::nullopt;
            hashes[path] =
                RecordedFile{file[0].get<std::string>(), file[1].get<std::uint64_t>(), file[2].get<std::int64_t>()};
        }
        return hashes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_hashes(const fs::path& backup_root, const std::string& file_name, const FileHashes& hashes) {
    Json files = Json::object();
    for (const auto& [path, file] : hashes) files[path] = Json::array({file.hash, file.size, file.modified});
    fs::create_directories(hashes_folder(backup_root));
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where dump would
    // otherwise throw and lose the whole record.
    atomic_replace_file(hashes_folder(backup_root) / path_from_utf8(file_name),
                        Json{{"version", HASHES_VERSION}, {"files", std::move(files)}}.dump(
                            -1, ' ', false, Json::error_handler_t::replace));
}

// Tries "<stem>.json", then "<stem>-2.json", "<stem>-3.json" and so on. The name is not reserved:
// until write_hashes creates the file, a second call can give the same one. A failed existence
// test counts as free, which also ends the loop.
std::string new_hashes_file_name(const fs::path& backup_root, const std::string& snapshot_name) {
    const std::string stem = content_hash(snapshot_name).substr(0, 16);
    std::error_code error;
    for (int n = 1;; ++n) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely on a literal plus a temporary.
        std::string name = stem;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".json";
        if (!fs::exists(hashes_folder(backup_root) / name, error)) return name;
    }
}

// The store passed in must already name a freshly written hashes file, or that file is removed as
// an orphan.
void remove_unnamed_hashes(const fs::path& backup_root, const SnapshotStore& store) {
    std::set<std::string> named;
    for (const auto& [name, facts] : store.snapshots) named.insert(hashes_file_of(facts));
    std::error_code error;
    // With the error code given, a folder that does not exist yields an empty loop.
    for (const auto& entry : fs::directory_iterator(hashes_folder(backup_root), error)) {
        const std::string name = utf8_of(entry.path().filename());
        if (name.ends_with(".json") && !named.contains(name)) fs::remove(entry.path(), error);
    }
}

std::string path_in_tree(const TreePlan& plan, const fs::path& file) {
    return path_inside(native_form(plan.source), native_form(file));
}

// Can only take sharing away, never add it. For example, an entry of 4096 bytes whose time differs
// from the earlier record becomes a copy, and bytes_to_write grows by 4096 so that the space check
// and progress still fit the plan.
void share_only_known_equal(TreePlan& plan, const FileHashes& earlier) {
    const NativePath top = native_form(plan.source);
    for (PlannedFolder& folder : plan.folders) {
        for (PlannedEntry& entry : folder.entries) {
            if (!entry.shared) continue;
            // More than one name: may_share let it through only as the earlier copy's own file.
            if (entry.facts.links > 1) continue;
            if (vouched(earlier, path_inside(top, joined(folder.source, entry.name)), entry.facts)) continue;
            entry.shared = false;
            plan.bytes_to_write += entry.facts.size;
        }
    }
}

// Walks the tree with a stack of folders and stops at the first difference, so the file named
// depends on the listing order.
std::string first_changed_file(const fs::path& snapshot, const FileHashes& recorded) {
    std::set<std::string> seen;
    std::string changed;
    const NativePath top = native_form(snapshot);
    std::vector<NativePath> folders{top};
    while (!folders.empty() && changed.empty()) {
        NativePath folder = std::move(folders.back());
        folders.pop_back();
        for (const ListedEntry& entry : list_folder(folder)) {
            NativePath path = joined(folder, entry.name);
            if (entry.facts.kind == EntryKind::folder) {
                folders.push_back(path);
                continue;
            }
            // Links and other special entries are not added to `seen`; a recorded file that was
            // replaced by one is therefore reported as missing.
            if (entry.facts.kind != EntryKind::file) continue;
            std::string name = path_inside(top, path);
            seen.insert(name);
            auto found = recorded.find(name);
            if (found == recorded.end()) {
                changed = name + " was not there when the snapshot was made";
            } else if (content_hash_of_file(shown_form(path)) != found->second.hash) {
                changed = name + " is not as it was made: its bytes changed since";
            }
            if (!changed.empty()) break;
        }
    }
    // `seen` is complete only when the walk ran to its end, so the search for missing files has to
    // come after this return.
    if (!changed.empty()) return changed;
    for (const auto& [name, file] : recorded) {
        if (!seen.contains(name)) return name + " is missing";
    }
    return {};
}

// Keeps references to both arguments, which must outlive the recorder. planned_ is filled here and
// only read afterwards, so made() can look into it without the lock.
HashRecorder::HashRecorder(const TreePlan& plan, const FileHashes& earlier) : plan_(plan), earlier_(earlier) {
    each_planned_file(plan, [&](std::string path, const PlannedEntry& entry) {
        planned_[std::move(path)] = RecordedFile{{}, entry.facts.size, entry.facts.stamp.modified};
    });
}

// A source that is not in the plan is ignored. The size and time recorded are those of the plan's
// listing, not read again from the copy.
void HashRecorder::made(const fs::path& source, const fs::path& copy, bool shared) {
    std::string path = path_in_tree(plan_, source);
    auto planned = planned_.find(path);
    if (planned == planned_.end()) return;
    RecordedFile file = planned->second;
    auto earlier = earlier_.find(path);
    // A file can be shared without a matching record, as another name of the same inode; it is
    // then hashed from the copy like a copied file.
    if (shared && earlier != earlier_.end() && earlier->second.size == file.size &&
        earlier->second.modified == file.modified) {
        file.hash = earlier->second.hash;  // the same bytes, recorded already: nothing is read again
    } else {
        file.hash = content_hash_of_file(copy);
    }
    // Taken only after the hashing, so that threads read their files side by side and wait just
    // for the insertion.
    std::lock_guard lock(mutex_);
    made_[path] = std::move(file);
}

FileHashes HashRecorder::hashes() const {
    std::lock_guard lock(mutex_);
    return made_;
}

}  // namespace quarn
