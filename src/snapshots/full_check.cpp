/*
 * Reads the files of the chosen snapshots to the end and turns what it finds into one verdict for
 * each snapshot. ReadPlan lists the files and gives each distinct one an index; read_one fills the
 * result of that index on a worker thread, and verdict_of looks results up through the snapshot's
 * own paths. Verdicts are therefore made only after the reads are done. note_full_checks then
 * writes them to the store, and run_full_check_job surrounds the whole with status lines, events
 * and the handling of a stop.
 */
#include "snapshots/full_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <system_error>

#include "core/ordered_parallel.h"
#include "core/progress_meter.h"
#include "formats/content_hash.h"
#include "platform/cpu_count.h"
#include "platform/file_io.h"
#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/file_hashes.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// A table or a log is read whole, for its blocks; anything larger is none of LevelDB's.
constexpr std::uint64_t MAX_DATABASE_FILE_BYTES = 256ull << 20;
constexpr std::size_t CHUNK_BYTES = 1u << 20;
// The problems a verdict names one by one; the rest are counted.
constexpr std::size_t NAMED_PROBLEMS = 3;

// What a file is to the check, by its place: a table or log of the database is read for its
// structure too, anything else only for its hash.
enum class FileRole { other, table, log };

// Only files directly in "db/" get a database role. The search for another "/" starts at 3, just
// behind the prefix, so "db/lost/000005.ldb" is `other` and is only hashed.
FileRole role_of(const std::string& path) {
    if (!path.starts_with("db/") || path.find('/', 3) != std::string::npos) return FileRole::other;
    if (path.ends_with(".ldb") || path.ends_with(".sst")) return FileRole::table;
    if (path.ends_with(".log")) return FileRole::log;
    return FileRole::other;
}

// One file to read in this run, however many snapshots hold it.
struct ToRead {
    NativePath path;
    // As listed: it sets the order of the reads, the buffer sizes and the progress total, but the
    // reading itself goes on to the real end of the file.
    std::uint64_t size = 0;
    FileRole role = FileRole::other;
};

// What reading it said.
struct FileRead {
    std::string hash;
    std::string failure;  // why it could not be read; then nothing else is known
    // Empty when no damage was found, and also for a file that is not a table.
    std::string table_damage;
    LogVerdict log;
};

// One snapshot's files, each by its path inside the snapshot and the read that serves it.
struct PlannedSnapshot {
    std::string name;
    fs::path folder;
    // The value indexes both ReadPlan's reads and the results of the run, so neither may be
    // reordered once planning has begun.
    std::map<std::string, std::size_t> files;
    std::string listing_failure;
};

// Every snapshot's files, with each file that several of them share (the same identity) read once.
class ReadPlan {
public:
    // Lists one snapshot and links each of its files to a read. A listing that fails keeps the
    // snapshot in the plan with the failure text, so that it still gets a verdict and the other
    // snapshots are checked as usual.
    void add(const fs::path& backup_root, const std::string& name) {
        PlannedSnapshot snapshot{name, backup_root / path_from_utf8(name), {}, {}};
        const NativePath top = native_form(snapshot.folder);
        try {
            std::vector<NativePath> folders{top};
            while (!folders.empty()) {
                NativePath folder = std::move(folders.back());
                folders.pop_back();
                for (const ListedEntry& entry : list_folder(folder)) {
                    NativePath path = joined(folder, entry.name);
                    if (entry.facts.kind == EntryKind::folder) folders.push_back(path);
                    // Links and other special entries get no read. If such an entry stands where a
                    // file was recorded, the verdict calls that file missing.
                    if (entry.facts.kind != EntryKind::file) continue;
                    std::string inside = path_inside(top, path);
                    snapshot.files[inside] = read_of(path, entry, role_of(inside));
                }
            }
        } catch (const std::exception& failure) {
            snapshot.listing_failure = failure.what();
        }
        snapshots_.push_back(std::move(snapshot));
    }

    const std::vector<PlannedSnapshot>& snapshots() const { return snapshots_; }
    const std::vector<ToRead>& reads() const { return reads_; }

private:
    // Gives the index of the read that serves this file. A file met before under another name gets
    // its first read's index back, and path and role stay those of that first name.
    std::size_t read_of(const NativePath& path, const ListedEntry& entry, FileRole role) {
        // A listing that tells no identity (0 links, Windows') asks the file itself; where that
        // fails too, the name gets a read of its own.
        std::optional<EntryFacts> facts = entry.facts;
        if (facts->links == 0) facts = facts_of(path);
        if (facts && facts->links > 0) {
            // The size before the push is the index the new read will have. With 7 reads planned,
            // a new identity is entered as 7; the same file in the next snapshot finds 7 and adds
            // nothing.
            auto [found, added] = by_identity_.try_emplace(facts->identity, reads_.size());
            if (!added) return found->second;
        }
        reads_.push_back(ToRead{path, entry.facts.size, role});
        return reads_.size() - 1;
    }

    static std::optional<EntryFacts> facts_of(const NativePath& path) {
        try {
            return entry_facts(path, false);
        } catch (const std::filesystem::filesystem_error&) {
            return std::nullopt;  // its read names what is wrong with it
        }
    }

    std::vector<PlannedSnapshot> snapshots_;
    std::vector<ToRead> reads_;
    // From a file's identity to its index in reads_, across the snapshots of the run.
    std::map<FileIdentity, std::size_t> by_identity_;
};

// Called between pieces of a file, so a stop need not wait for a large file to be read through.
void stop_if_asked(std::stop_token stop) {
    if (stop.stop_requested()) throw CheckStopped();
}

// The whole file, for its blocks, into `bytes` (whose room is kept for the next file); `expected`
// is its size as listed, which it may have outgrown.
std::string_view read_whole(InputFile& input, std::uint64_t expected, std::stop_token stop, std::string& bytes) {
    // The extra byte lets one read show the end: a file listed with 4096 bytes gets room for 4097,
    // and 4096 read bytes leave the buffer unfilled. A full buffer means that the file may have
    // grown.
    bytes.resize(static_cast<std::size_t>(expected) + 1);
    std::size_t have = 0;
    for (;;) {
        stop_if_asked(stop);
        auto* at = reinterpret_cast<unsigned char*>(bytes.data() + have);
        std::size_t got = input.read_at(have, std::span<unsigned char>(at, bytes.size() - have));
        have += got;
        if (have < bytes.size()) break;
        // Tested before each doubling, so a file that keeps growing cannot take memory without
        // bound.
        if (bytes.size() > MAX_DATABASE_FILE_BYTES) throw std::length_error("far larger than any LevelDB file");
        bytes.resize(bytes.size() * 2);
    }
    // The view points into `bytes` and is valid only until that buffer is used for the next file.
    return std::string_view(bytes).substr(0, have);
}

// Runs on the worker threads. A file's failure becomes text in its result, so one unreadable file
// does not end the check of the others.
FileRead read_one(const ToRead& file, std::stop_token stop) {
    FileRead result;
    try {
        InputFile input(shown_form(file.path));
        if (file.role == FileRole::other) {
            ContentHasher hasher;
            // One buffer for each thread, never larger than the file: thousands of small files
            // would otherwise each cost a fresh megabyte from the system.
            thread_local std::vector<unsigned char> chunk;
            if (chunk.size() < CHUNK_BYTES) chunk.resize(CHUNK_BYTES);
            // One byte more than the file needs, up to a chunk. A file of 10 bytes gets 11 and
            // ends after one read; one of 3 MiB fills the buffer three times and ends with a
            // fourth read of 0 bytes.
            std::span<unsigned char> buffer(chunk.data(), std::min<std::uint64_t>(file.size + 1, CHUNK_BYTES));
            for (std::uint64_t offset = 0;;) {
                stop_if_asked(stop);
                std::size_t got = input.read_at(offset, buffer);
                hasher.add(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
                offset += got;
                if (got < buffer.size()) break;
            }
            result.hash = hasher.hex();
            return result;
        }
        thread_local std::string whole;
        const std::string_view bytes = read_whole(input, file.size, stop, whole);
        // Hash and structure come from the same bytes in memory, so both findings speak of the
        // same state of the file.
        result.hash = content_hash(bytes);
        if (file.role == FileRole::table) result.table_damage = table_damage(bytes);
        if (file.role == FileRole::log) result.log = log_verdict(bytes);
    } catch (const CheckStopped&) {
        // A stop must leave this function as it is; the handlers below would turn it into a file
        // that cannot be read.
        throw;
    } catch (const std::system_error& failure) {
        // Uses the code's message alone, since what() of a file system error can carry the full
        // path and the verdict puts the file's name in front anyway.
        result.failure = "cannot be read: " + failure.code().message();
    } catch (const std::exception& failure) {
        result.failure = std::string("cannot be read: ") + failure.what();
    }
    return result;
}

// The problems of one snapshot, each said once, in the order they were found.
class Problems {
public:
    void add(const std::string& problem) {
        if (std::find(list_.begin(), list_.end(), problem) == list_.end()) list_.push_back(problem);
    }
    // Whether a problem of this file was named already (a damaged table is not named again as changed).
    void add_of(const std::string& path, const std::string& problem) {
        // The first problem of a path wins, so the order in which verdict_of asks its questions
        // decides which wording is kept.
        if (named_.insert(path).second) add(problem);
    }
    // Whole means that no problem was added; notes do not change that. Five problems give the
    // first three joined by "; " and then "; and 2 more".
    WorldCheck check(std::vector<std::string> notes) const {
        if (list_.empty()) return WorldCheck{true, {}, std::move(notes)};
        std::string reason;
        for (std::size_t i = 0; i < list_.size() && i < NAMED_PROBLEMS; ++i) reason += (i ? "; " : "") + list_[i];
        if (list_.size() > NAMED_PROBLEMS) reason += "; and " + std::to_string(list_.size() - NAMED_PROBLEMS) + " more";
        return WorldCheck{false, std::move(reason), std::move(notes)};
    }

private:
    std::vector<std::string> list_;
    std::set<std::string> named_;
};

// Goes from the light check to the database structure and then to the recorded hashes, so that a
// damaged table is reported by its damage and not merely as changed bytes.
WorldCheck verdict_of(const PlannedSnapshot& snapshot, const std::optional<FileHashes>& recorded,
                      const std::vector<FileRead>& reads) {
    // After a failed listing the file map may be incomplete, and comparing it with the record
    // would report files as missing that are there.
    if (!snapshot.listing_failure.empty()) return WorldCheck{false, snapshot.listing_failure, {}};
    Problems problems;
    std::vector<std::string> notes;
    // The result of a path of this snapshot, or null when the listing did not have it.
    auto read_of = [&](const std::string& path) -> const FileRead* {
        auto found = snapshot.files.find(path);
        return found == snapshot.files.end() ? nullptr : &reads[found->second];
    };
    LightCheck light = check_world_light(snapshot.folder);
    if (!light.check.whole) problems.add(light.check.reason);
    for (const std::string& table : light.tables) {
        const FileRead* read = read_of(table);
        if (!read) continue;  // the light check named it
        if (!read->failure.empty())
            problems.add_of(table, table + " " + read->failure);
        else if (!read->table_damage.empty())
            problems.add_of(table, table + ": " + read->table_damage);
    }
    for (const std::string& log : light.logs) {
        const FileRead* read = read_of(log);
        if (!read) continue;
        if (!read->failure.empty())
            problems.add_of(log, log + " " + read->failure);
        else if (!read->log.damage.empty())
            problems.add_of(log, log + ": " + read->log.damage);
        else if (read->log.torn)
            notes.push_back(torn_log_note(log));
    }
    // Without a record there is nothing to compare hashes with, so the verdict rests on the light
    // check and the database files alone.
    if (!recorded) {
        notes.push_back("no content hashes were recorded when it was made, so only its database was read through");
        return problems.check(std::move(notes));
    }
    // Finds added, unreadable and changed files. The loop after it goes through the record
    // instead, because a file that is gone from the disk has no entry here.
    for (const auto& [path, index] : snapshot.files) {
        auto found = recorded->find(path);
        const FileRead& read = reads[index];
        if (found == recorded->end())
            problems.add_of(path, path + " was not there when the snapshot was made");
        else if (!read.failure.empty())
            problems.add_of(path, path + " " + read.failure);
        else if (read.hash != found->second.hash)
            problems.add_of(path, path + " is not as it was made: its bytes changed since");
    }
    for (const auto& [path, file] : *recorded) {
        if (!snapshot.files.contains(path)) problems.add_of(path, path + " is missing");
    }
    return problems.check(std::move(notes));
}

// Nothing both when the store names no hashes file and when read_hashes cannot use the one it
// names; verdict_of treats the two alike.
std::optional<FileHashes> recorded_hashes(const fs::path& backup_root, const SnapshotStore& store,
                                          const std::string& name) {
    std::string file = hashes_file_of(store.facts_of(name));
    if (file.empty()) return std::nullopt;
    return read_hashes(backup_root, file);
}

std::string text_fact(const SnapshotFacts& facts, const char* key) {
    auto found = facts.more.find(key);
    return found != facts.more.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Empty for a snapshot that passed and also for one that was never fully checked; fully_checked_at
// tells them apart, giving 0 for the latter.
std::string full_check_failure(const SnapshotFacts& facts) { return text_fact(facts, FULL_CHECK_FACT); }

double fully_checked_at(const SnapshotFacts& facts) {
    auto found = facts.more.find(FULLY_CHECKED_AT_FACT);
    return found != facts.more.end() && found->is_number() ? found->get<double>() : 0;
}

// Plans the reads for all names first, because sharing between snapshots shows only when they are
// planned together. Throws CheckStopped when a stop is asked for, and then gives no verdicts at
// all.
std::vector<SnapshotVerdict> check_snapshots_fully(const FullCheckRun& run, const SnapshotStore& store) {
    ReadPlan plan;
    for (const std::string& name : run.names) plan.add(run.backup_root, name);

    // The largest first, so that no thread is left with a long file at the end.
    const std::vector<ToRead>& reads = plan.reads();
    // Indexes are sorted rather than the reads, because the snapshots refer to reads by position.
    // Sizes 5, 90, 20 give the order 1, 2, 0.
    std::vector<std::size_t> order(reads.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return reads[a].size > reads[b].size; });
    std::uintmax_t bytes_total = 0;
    for (const ToRead& read : reads) bytes_total += read.size;

    std::optional<ProgressMeter> meter;
    if (run.clock && run.progress) meter.emplace(*run.clock, bytes_total, reads.size(), run.progress);
    std::vector<FileRead> results(reads.size());
    const std::size_t threads = run.threads > 0 ? run.threads : usable_cpu_count();
    ordered_parallel<FileRead>(
        order.size(), threads, threads * 4, [&](std::size_t i) { return read_one(reads[order[i]], run.stop); },
        [&](std::size_t i, FileRead& read) {
            // `i` is a place in the sorted order, so the result goes back to the read's own index:
            // in that example, i = 0 fills results[1].
            results[order[i]] = std::move(read);
            if (meter) meter->add_file(reads[order[i]].size);
        });
    if (meter) meter->finish();
    // Must stand before the verdicts: a result left unfilled by a stop has an empty hash and would
    // make its file look changed.
    stop_if_asked(run.stop);

    std::vector<SnapshotVerdict> verdicts;
    for (const PlannedSnapshot& snapshot : plan.snapshots()) {
        SnapshotVerdict verdict{snapshot.name,
                                verdict_of(snapshot, recorded_hashes(run.backup_root, store, snapshot.name), results),
                                false};
        std::error_code error;
        // Asked after the reading, since a snapshot can be removed during a long run. Its failed
        // reads then say nothing about damage, and callers pass over such a verdict.
        verdict.gone = !fs::is_directory(snapshot.folder, error);
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

// Writes the verdicts in one change of the store, holding the pruning lock throughout.
void note_full_checks(const StorePlace& place, JobLocks& locks, std::stop_token stop,
                      const std::vector<SnapshotVerdict>& verdicts, double now) {
    auto pruning = locks.hold_pruning(stop);
    change_store(place, [&](SnapshotStore& store) {
        for (const SnapshotVerdict& verdict : verdicts) {
            // The lookup below creates an entry for a name it does not find, which would bring a
            // removed snapshot back into the store.
            if (verdict.gone) continue;
            SnapshotFacts& facts = store.snapshots[verdict.name];
            // A pass stores an empty reason and so clears the failure of an earlier check.
            facts.check = verdict.check.whole ? std::string() : verdict.check.reason;
            facts.checked_at = now;
            facts.more[FULL_CHECK_FACT] = facts.check;
            facts.more[FULLY_CHECKED_AT_FACT] = now;
        }
    });
}

// Checks the one named snapshot, or every listed one when no name is given. The outcome is
// `failed` when a snapshot is found damaged, even though the check itself ran to its end.
JobOutcome run_full_check_job(const JobContext& job, const std::optional<std::string>& name) {
    try {
        const fs::path root = job.backup_root();
        const StorePlace place{root, job.settings.locations().config_dir / OLD_MARKS_FOLDER_NAME};
        // The 0 leaves the number of threads to usable_cpu_count.
        FullCheckRun run{root, {}, 0, job.stop, &job.clock, job.progress};
        if (name) {
            listed_snapshot(root, *name);  // throws for any other name
            run.names.push_back(*name);
        } else {
            for (const ArchiveEntry& entry : list_archives(root)) run.names.push_back(entry.name);
        }
        job.events.push_status(
            name ? "Checking every byte of the snapshot..." : "Checking every byte of every snapshot...",
            token::WARNING);
        std::vector<SnapshotVerdict> verdicts = check_snapshots_fully(run, read_store(place));
        try {
            note_full_checks(place, job.locks, job.stop, verdicts, job.clock.now_seconds());
        } catch (const std::exception&) {
            // Unnoted, the results are still told.
        }
        // `told` leaves out snapshots that vanished during the run, so the closing line counts
        // only those with a verdict, as in "2 of 5 snapshots failed".
        std::size_t failed = 0, told = 0;
        for (const SnapshotVerdict& verdict : verdicts) {
            if (verdict.gone) continue;
            ++told;
            if (!verdict.check.whole) {
                ++failed;
                job.add_detail(verdict.name + ": " + verdict.check.reason + ".");
            }
            job.events.job_made(job_kind::VERIFY, Json{{"name", verdict.name},
                                                       {"whole", verdict.check.whole},
                                                       {"reason", verdict.check.reason},
                                                       {"notes", verdict.check.notes}});
        }
        const std::string counted = std::to_string(told) + (told == 1 ? " snapshot" : " snapshots");
        if (failed > 0) {
            job.events.push_status("Full check: " + std::to_string(failed) + " of " + counted + " failed.",
                                   token::DANGER);
            return JobOutcome::failed;
        }
        job.events.push_status("Full check: " + counted + " whole, every byte read.", token::SUCCESS);
        return JobOutcome::succeeded;
    } catch (const CheckStopped&) {
        // Caught ahead of the general handler, so a stop gets its own muted line instead of being
        // reported as an error.
        job.events.push_status("Full check stopped.", token::TEXT_MUTED);
        return JobOutcome::failed;
    } catch (...) {
        job.report_failure(VERIFY_FAILURE_PREFIX, std::current_exception());
        return JobOutcome::failed;
    }
}

}  // namespace quarn
