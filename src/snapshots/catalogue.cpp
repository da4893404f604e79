#include "snapshots/catalogue.h"

#include "snapshots/file_hashes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/text.h"
#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/trash.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "trees/staging.h"
#include "trees/tree_size.h"
#include "trees/work_pool.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// As the scanner: no world name needs more, and a bigger "levelname.txt" decides nothing.
constexpr std::size_t MAX_LEVEL_NAME_BYTES = 4096;

// Rounding down keeps the fraction from going negative, also before the epoch: -1.25 s splits into
// -2 and 0.75, which add up to -1.25 again.
double modification_seconds(const fs::path& folder) {
    auto since_epoch = modification_time(folder).time_since_epoch();
    // Whole seconds and the fraction apart: nanoseconds since the epoch do not fit a double exactly.
    auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return static_cast<double>(whole.count()) + std::chrono::duration<double>(since_epoch - whole).count();
}

// Keeps the per-file use beside the entry until all folders are sized, because own_bytes depends
// on what the other snapshots hold.
struct Described {
    ArchiveEntry entry;
    TreeUse use;
};

// The name and date of one folder's record; throws when it cannot be dated.
ArchiveEntry dated_entry(const fs::path& folder, const std::string& name) {
    ArchiveEntry entry;
    entry.name = name;
    entry.level_name = snapshot_level_name(folder);
    entry.name_from_level_name = !entry.level_name.empty() && world_name_part(entry.level_name) == name_part(name);
    std::optional<double> named_moment;
    auto local = read_timestamp(name);
    if (local) named_moment = local_seconds(*local);
    if (named_moment) {
        entry.timestamp_raw = *named_moment;
        entry.date = display_date(*local);
    } else {
        entry.timestamp_raw = modification_seconds(folder);
        entry.date = display_date(entry.timestamp_raw);
    }
    return entry;
}

// The record of one folder from one walk of its tree; throws when it cannot be sized or dated.
Described describe_folder(const fs::path& backup_root, const std::string& name) {
    const fs::path folder = listed_entry(backup_root, name);
    Described described;
    described.use = tree_use(folder);
    described.entry = dated_entry(folder, name);
    described.entry.size_bytes = described.use.total;
    return described;
}

// The sizes of the last listing, kept in the store with each snapshot: valid while the snapshot's
// folders are as they were (its tree_mark) and the same snapshots are listed (a snapshot that comes
// or goes changes what the others share).
constexpr const char* SIZES = "sizes";

struct CachedSizes {
    std::uint64_t mark = 0;
    std::uint64_t listed = 0;  // digest of the names listed together
    std::uintmax_t size = 0;
    std::uintmax_t own = 0;
    std::uintmax_t disk = 0;
};

std::optional<CachedSizes> cached_sizes(const SnapshotFacts& facts) {
    auto found = facts.more.find(SIZES);
    if (found == facts.more.end() || !found->is_object()) return std::nullopt;
    CachedSizes sizes;
    for (auto [key, field] : {std::pair{"mark", &sizes.mark}, std::pair{"listed", &sizes.listed}}) {
        auto value = found->find(key);
        if (value == found->end() || !value->is_number_unsigned()) return std::nullopt;
        *field = value->get<std::uint64_t>();
    }
    for (auto [key, field] :
         {std::pair{"size", &sizes.size}, std::pair{"own", &sizes.own}, std::pair{"disk", &sizes.disk}}) {
        auto value = found->find(key);
        if (value == found->end() || !value->is_number_unsigned()) return std::nullopt;
        *field = value->get<std::uintmax_t>();
    }
    return sizes;
}

Json sizes_record(const CachedSizes& sizes) {
    return Json{
        {"mark", sizes.mark}, {"listed", sizes.listed}, {"size", sizes.size}, {"own", sizes.own}, {"disk", sizes.disk}};
}

// FNV-1a of the names, in order: stable from one run and build to the next.
std::uint64_t names_digest(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::uint64_t digest = 14695981039346656037ULL;
    for (const std::string& name : names) {
        for (char c : name + '/') digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return digest;
}

// What each snapshot holds alone, and what all take together: a file with more links is counted
// once, and is a snapshot's own only when no other listed snapshot holds it.
std::uintmax_t count_shared(std::vector<Described>& described) {
    // For example, A has 10 MB alone, B has 1 MB alone, and both hold one linked file of 4 MB. Its
    // count becomes 2, so A owns 10 and B owns 1, while the disk total is 10 + 1 + 4 = 15 MB.
    struct Holders {
        std::uintmax_t size = 0;
        std::size_t count = 0;
        std::size_t last = 0;  // the last snapshot counted
    };
    std::map<FileIdentity, Holders> linked;
    std::uintmax_t disk = 0;
    for (std::size_t i = 0; i < described.size(); ++i) {
        disk += described[i].use.alone;
        for (const auto& [identity, size] : described[i].use.linked) {
            Holders& holders = linked[identity];
            // Counts snapshots, not links. Snapshots are visited in index order, so remembering
            // the last one is enough. The test for zero is needed because `last` starts at 0,
            // which is also the index of the first snapshot.
            if (holders.count == 0 || holders.last != i) {
                holders.size = size;
                ++holders.count;
                holders.last = i;
            }
        }
    }
    for (auto& one : described) {
        one.entry.own_bytes = one.use.alone;
        for (const auto& [identity, size] : one.use.linked) {
            // The first pass entered every identity, so this lookup never adds one. A count of 1
            // means that no other listed snapshot holds the file, even if links to it exist
            // elsewhere.
            if (linked[identity].count == 1) one.entry.own_bytes += size;
        }
    }
    for (const auto& [identity, holders] : linked) disk += holders.size;
    return disk;
}

}  // namespace

Json ArchiveEntry::to_json() const {
    return Json{{"name", name},
                {"size", size_text(size_bytes)},
                {"date", date},
                {"timestamp_raw", timestamp_raw},
                {"pinned", pinned},
                {"before_restore", before_restore},
                {"own_size", size_text(own_bytes)},
                {"check", check},
                {"kept_because", kept_because},
                {"pruned_next", pruned_next},
                {"checked_at", checked_at > 0 ? Json(checked_at) : Json(nullptr)},
                {"size_bytes", size_bytes},
                {"own_bytes", own_bytes},
                {"level_name", level_name},
                {"name_from_level_name", name_from_level_name}};
}

std::string size_text(std::uintmax_t bytes) {
    // The largest 64-bit count gives "17592186044416.0 MB", 19 characters, so the buffer cannot
    // overflow. 1572864 bytes give "1.5 MB".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buffer;
}

bool is_staging_folder_name(std::string_view name) {
    auto staged = staged_name(name);
    // Both tests count: a folder of the staged form whose inner name has no timestamp suffix is
    // not staging, and so is listed as a snapshot.
    return staged && has_timestamp_suffix(*staged);
}

bool is_snapshot_folder_name(std::string_view name) {
    return !name.ends_with(CRASH_RECOVERY_SUFFIX) && !is_staging_folder_name(name) && name != HASHES_FOLDER_NAME;
}

RootFolders read_root_folders(const fs::path& backup_root) {
    RootFolders folders;
    for (const auto& entry : fs::directory_iterator(backup_root)) {
        std::error_code error;
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        std::string name = listed_name(entry.path().filename());
        if (is_staging_folder_name(name)) {
            folders.staging.push_back(std::move(name));
        } else if (is_snapshot_folder_name(name)) {
            folders.snapshots.push_back(std::move(name));
        }
    }
    return folders;
}

std::vector<std::string> snapshot_folder_names(const fs::path& backup_root) {
    return read_root_folders(backup_root).snapshots;
}

namespace {

// The records of `names` from the sizes the store keeps, when every one of them is still valid.
std::optional<Catalogue> catalogue_from_store(const fs::path& backup_root, const std::vector<std::string>& names,
                                              const std::vector<std::optional<std::uint64_t>>& marks,
                                              std::uint64_t listed, const SnapshotStore& store) {
    Catalogue catalogue;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::optional<CachedSizes> sizes = cached_sizes(store.facts_of(names[i]));
        if (!marks[i] || !sizes || sizes->mark != *marks[i] || sizes->listed != listed) return std::nullopt;
        try {
            catalogue.entries.push_back(dated_entry(listed_entry(backup_root, names[i]), names[i]));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        catalogue.entries.back().size_bytes = sizes->size;
        catalogue.entries.back().own_bytes = sizes->own;
        catalogue.disk_bytes = sizes->disk;
    }
    return catalogue;
}

// Every folder walked once, on as many walkers as the process may use processors; a folder that
// cannot be sized or dated is left out.
Catalogue walked_catalogue(const fs::path& backup_root, const std::vector<std::string>& names) {
    std::vector<std::optional<Described>> described(names.size());
    {
        WorkPool pool;
        for (std::size_t i = 0; i < names.size(); ++i) {
            pool.add([&, i] {
                try {
                    described[i] = describe_folder(backup_root, names[i]);
                } catch (const std::exception&) {
                    // Left out; the other folders are still listed.
                }
            });
        }
        pool.run_until_done();
    }
    std::vector<Described> listed;
    for (auto& one : described) {
        if (one) listed.push_back(std::move(*one));
    }
    Catalogue catalogue;
    catalogue.disk_bytes = count_shared(listed);
    for (auto& one : listed) catalogue.entries.push_back(std::move(one.entry));
    return catalogue;
}

// Keeps the walked sizes in the store for the next listing, when no job prunes or changes the store
// now: a listing never waits for one, and a cache that is not written costs only the next walk.
void keep_sizes(const StorePlace& place, const Catalogue& catalogue, const std::vector<std::string>& names,
                const std::vector<std::optional<std::uint64_t>>& marks, std::uint64_t listed, JobLocks& locks) {
    std::map<std::string, std::uint64_t> mark_of;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (marks[i]) mark_of[names[i]] = *marks[i];
    }
    try {
        auto pruning = locks.try_hold_pruning();
        if (!pruning) return;
        change_store(place, [&](SnapshotStore& store) {
            for (const ArchiveEntry& entry : catalogue.entries) {
                auto mark = mark_of.find(entry.name);
                if (mark == mark_of.end()) continue;
                store.snapshots[entry.name].more[SIZES] = sizes_record(
                    CachedSizes{mark->second, listed, entry.size_bytes, entry.own_bytes, catalogue.disk_bytes});
            }
        });
    } catch (const std::exception&) {
        // Walked again next time.
    }
}

}  // namespace

Catalogue read_catalogue(const fs::path& backup_root, const fs::path& old_marks, JobLocks* locks) {
    std::error_code error;
    if (!fs::exists(backup_root, error)) return {};
    const std::vector<std::string> names = snapshot_folder_names(backup_root);
    const StorePlace place{backup_root, old_marks};
    SnapshotStore store;
    bool store_read = true;
    try {
        store = read_store(place);
    } catch (const StoreUnreadable&) {
        // Listed without their facts; retention removes nothing meanwhile.
        store_read = false;
    }

    // Each snapshot's folders, without a look at its files: what tells whether its sizes still hold.
    std::vector<std::optional<std::uint64_t>> marks(names.size());
    {
        WorkPool pool;
        for (std::size_t i = 0; i < names.size(); ++i) {
            pool.add([&, i] {
                try {
                    marks[i] = tree_mark(listed_entry(backup_root, names[i]));
                } catch (const std::exception&) {
                    // Walked, and left out when it cannot be.
                }
            });
        }
        pool.run_until_done();
    }
    const std::uint64_t listed = names_digest(names);
    std::optional<Catalogue> kept = catalogue_from_store(backup_root, names, marks, listed, store);
    Catalogue catalogue = kept ? std::move(*kept) : walked_catalogue(backup_root, names);
    if (!kept && store_read && locks) keep_sizes(place, catalogue, names, marks, listed, *locks);

    for (ArchiveEntry& entry : catalogue.entries) {
        SnapshotFacts facts = store.facts_of(entry.name);
        entry.pinned = facts.pinned;
        entry.before_restore = facts.before_restore;
        entry.check = facts.check;
        entry.checked_at = facts.checked_at;
    }
    std::stable_sort(catalogue.entries.begin(), catalogue.entries.end(),
                     [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.timestamp_raw > b.timestamp_raw; });
    return catalogue;
}

std::vector<ArchiveEntry> list_archives(const fs::path& backup_root, const fs::path& old_marks, JobLocks* locks) {
    return read_catalogue(backup_root, old_marks, locks).entries;
}

Json disk_use_json(const Catalogue& catalogue) {
    return Json{{"size", size_text(catalogue.disk_bytes)}, {"snapshots", catalogue.entries.size()}};
}

Json archives_json(const std::vector<ArchiveEntry>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entry.to_json());
    return list;
}

bool is_plain_entry_name(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // stop before it. The backslash is refused on every platform.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string snapshot_level_name(const fs::path& snapshot) {
    auto bytes = read_small_file(snapshot / "levelname.txt", MAX_LEVEL_NAME_BYTES);
    return bytes ? trim_white_space(unify_line_ends(valid_utf8(*bytes))) : std::string();
}

std::string renamed_folder_name(std::string_view old_name, std::string_view new_name) {
    std::string suffix = kept_suffix(old_name);
    std::string part = fitting_name_part(safe_name(new_name), suffix.size());
    // "!!!" or "---" would leave a folder named after its time alone, or after a dash.
    if (!has_letter_or_digit(part)) {
        throw std::runtime_error("'" + std::string(new_name) + "' has no letter or digit to name a folder with");
    }
    return part + suffix;
}

std::string rename_snapshot_or_throw(const fs::path& backup_root, std::string_view old_name, std::string_view new_name,
                                     const fs::path& old_marks) {
    const std::string old_text(old_name);
    if (!is_plain_entry_name(old_name) || !is_snapshot_folder_name(old_name)) {
        throw std::runtime_error("no snapshot folder named '" + old_text + "'");
    }
    const fs::path source = listed_entry(backup_root, old_text);
    // Only what the catalogue lists: a real folder, not a file (an export) nor a link.
    std::error_code error;
    if (fs::symlink_status(source, error).type() != fs::file_type::directory) {
        throw std::runtime_error("no snapshot folder named '" + old_text + "'");
    }
    std::string target = renamed_folder_name(old_name, new_name);
    // A rename keeps the folder's files, and with them any links a later snapshot shares.
    fs::path renamed = backup_root / path_from_utf8(target);
    if (!rename_no_replace(source, renamed, error)) {
        if (error == std::errc::file_exists || error == std::errc::directory_not_empty) {
            throw std::runtime_error("'" + target + "' exists already");
        }
        throw std::runtime_error(error.message() + ": " + target);
    }
    try {
        change_store(StorePlace{backup_root, old_marks}, [&](SnapshotStore& store) { store.carry(old_text, target); });
    } catch (const std::exception&) {
        // The folder has its new name; only facts that could not be carried are lost.
    }
    return target;
}

bool rename_snapshot(const fs::path& backup_root, std::string_view old_name, std::string_view new_name,
                     const fs::path& old_marks) {
    try {
        rename_snapshot_or_throw(backup_root, old_name, new_name, old_marks);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

fs::path listed_snapshot(const fs::path& backup_root, std::string_view name) {
    std::error_code error;
    if (!is_plain_entry_name(name) || !is_snapshot_folder_name(name) ||
        fs::symlink_status(listed_entry(backup_root, name), error).type() != fs::file_type::directory) {
        throw std::runtime_error("Snapshot not found: " + std::string(name));
    }
    return listed_entry(backup_root, name);
}

Deleted delete_snapshot(const fs::path& backup_root, std::string_view name, bool for_good_allowed,
                        const fs::path& old_marks) {
    fs::path folder = listed_snapshot(backup_root, name);
    Deleted deleted = Deleted::to_trash;
    if (move_to_trash(folder) == Trashed::no_trash) {
        if (!for_good_allowed) return Deleted::kept_no_trash;
        drop_tree(folder);
        deleted = Deleted::for_good;
    }
    try {
        change_store(StorePlace{backup_root, old_marks},
                     [&](SnapshotStore& store) { store.snapshots.erase(std::string(name)); });
    } catch (const std::exception&) {
        // The folder is gone; its facts are dropped by the next change.
    }
    return deleted;
}

}  // namespace quarn
