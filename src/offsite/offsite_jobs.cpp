/*
 * Sends queued snapshots to the off-site targets, thins what lies there, and fetches single copies
 * back. The queue has no file of its own here: it is the `offsite` map in each snapshot's facts,
 * where an entry per target address is either copied or waiting with a next try. A push reads that
 * store once to decide its work, then sends target by target and writes each result back under the
 * pruning lock, so a run that ends midway loses no more than the copy in hand. A failure at one
 * target postpones the rest of that target's queue and the run goes on with the next. A pull goes
 * the other way, through a staging folder that gets the snapshot's name at the very end.
 */
#include "offsite/offsite_jobs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "core/progress_meter.h"
#include "offsite/folder_target.h"
#include "offsite/rclone_target.h"
#include "platform/utf8_path.h"
#include "snapshots/catalogue.h"
#include "snapshots/retention.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/world_check.h"
#include "trees/staging.h"
#include "trees/tree_plan.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

StorePlace store_place(const JobContext& job, const fs::path& backup_root) {
    return StorePlace{backup_root, job.settings.locations().config_dir / OLD_MARKS_FOLDER_NAME};
}

// When a snapshot was taken, by its name; else when its copy was completed.
double taken_at(const std::string& name, double fallback = 0) {
    // Without a fallback, a name that carries no timestamp counts as time 0 and so sorts as the
    // oldest.
    return parse_timestamp_suffix(name).value_or(fallback);
}

// The world of a copy, as retention names the world of a snapshot.
std::string world_of_copy(const RemoteSnapshot& copy) {
    // Only the world folder is filled in, as a copy's record holds no other facts to pass on.
    // Going through the same world_of as run_push_job does for local snapshots lets the two
    // results be compared in previous_copy.
    SnapshotFacts facts;
    facts.world_folder = copy.world_folder;
    return world_of(copy.name, facts);
}

// Changes the store under the pruning lock; a store that cannot be read is left as it is.
void change_queue(const JobContext& job, const StorePlace& place, const std::function<void(SnapshotStore&)>& change) {
    // The hold lasts until the function returns, so it covers the whole of change_store. Callers
    // look their snapshot up again inside `change`, because the store handed to it may differ from
    // one they read earlier.
    auto pruning = job.locks.hold_pruning(job.stop);
    change_store(place, change);
}

// Removes the copies of the target beyond its retention: the newest `keep` of each world stay,
// and so do the copies of pinned snapshots. Gives how many it removed.
std::size_t apply_target_retention(TargetPlace& place, const OffsiteTarget& target, const SnapshotStore& store) {
    std::map<std::string, std::vector<RemoteSnapshot>> by_world;
    // Grouped first, so that a world with many copies cannot push out those of another.
    for (const RemoteSnapshot& copy : place.list()) by_world[world_of_copy(copy)].push_back(copy);
    std::size_t removed = 0;
    for (auto& [world, copies] : by_world) {
        std::sort(copies.begin(), copies.end(), [](const RemoteSnapshot& a, const RemoteSnapshot& b) {
            // Newest first, which is what makes the running count below mean "among the newest".
            return taken_at(a.name, a.made) > taken_at(b.name, b.made);
        });
        int kept = 0;
        for (const RemoteSnapshot& copy : copies) {
            // Counted whether pinned or not: a pinned copy is one of the world's newest too.
            if (kept++ < target.keep || store.facts_of(copy.name).pinned) continue;
            place.remove(copy.name);
            ++removed;
        }
    }
    return removed;
}

// The entries of the queue that this run sends, per target, oldest first.
std::map<std::string, std::vector<std::string>> work_of(const SnapshotStore& store, const PushRequest& request,
                                                        const std::vector<OffsiteTarget>& targets, double now) {
    std::map<std::string, std::vector<std::string>> work;
    for (const OffsiteTarget& target : targets) {
        // Indexing creates the entry, so a target with nothing to send still has an empty list.
        std::vector<std::string>& names = work[target.address];
        for (const auto& [name, facts] : store.snapshots) {
            auto copy = facts.offsite.find(target.address);
            // No entry means the snapshot was never queued for this target, which is different
            // from waiting.
            if (copy == facts.offsite.end() || copy->second.copied) continue;
            if (request.snapshot && *request.snapshot != name) continue;
            // A next_try of 0 is due at once. Without due_only the pause after a failure is
            // ignored and all waiting entries go.
            if (request.due_only && copy->second.next_try > now) continue;
            names.push_back(name);
        }
        // The order matters to previous_copy, which looks for copies no newer than the one being
        // sent: sent oldest first, each copy can be the previous one for the next of its world.
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return taken_at(a) < taken_at(b); });
    }
    return work;
}

// One progress for a whole push or pull, over its copies one after another: the copies before the
// current one count whole, and of the current one what its target says it has done, never more
// than the copy holds and never going back. At most ten reports a second; the last one always.
class CopyProgress {
public:
    // The job is kept by reference and must outlive this object. Starting last_report_ at the
    // present holds the first running report back by one interval.
    CopyProgress(const JobContext& job, std::uintmax_t bytes, std::uintmax_t files)
        : job_(job), last_report_(job.clock.now()) {
        figures_.bytes_total = bytes;
        figures_.files_total = files;
    }

    // The report for the next copy, of `bytes` in `files`; the one before it counts whole.
    ProgressReport next(std::uintmax_t bytes, std::uintmax_t files) {
        // After copied() the current copy is empty, so finishing it again here adds nothing. The
        // function returned holds `this`, and it counts towards whichever copy is current when it
        // is called, so it is meant to be used no longer than its own copy lasts.
        std::lock_guard lock(mutex_);
        finish_copy();
        copy_ = JobProgress{0, bytes, 0, files};
        return [this](const JobProgress& done) { update(done); };
    }
    // The current copy counts whole (sent, or there already), and the figures are reported.
    void copied() {
        // The figures are copied out under the lock and sent after it is released, so a slow
        // receiver does not hold up threads that bring new figures. No interval is checked here,
        // which is why the final figures get through.
        JobProgress now;
        {
            std::lock_guard lock(mutex_);
            finish_copy();
            now = figures_;
        }
        send(now);
    }

private:
    // Both callers hold mutex_. The copy's total is added, not what was reported of it: with 100
    // bytes before it and 30 of 50 reported, the figures go to 150. Clearing copy_ afterwards
    // keeps it from being counted twice.
    void finish_copy() {
        figures_.bytes_done = base_.bytes_done + copy_.bytes_total;
        figures_.files_done = base_.files_done + copy_.files_total;
        base_ = figures_;
        copy_ = JobProgress{};
    }

    void update(const JobProgress& done) {
        JobProgress now;
        {
            std::lock_guard lock(mutex_);
            // For a copy of 100 bytes that stands at 60, a report of 40 leaves it at 60 and one of
            // 130 brings it to 100.
            copy_.bytes_done = std::max(copy_.bytes_done, std::min(done.bytes_done, copy_.bytes_total));
            copy_.files_done = std::max(copy_.files_done, std::min(done.files_done, copy_.files_total));
            figures_.bytes_done = base_.bytes_done + copy_.bytes_done;
            figures_.files_done = base_.files_done + copy_.files_done;
            auto at = job_.clock.now();
            // The figures are stored already, so a report dropped here is made up for by the next
            // one that goes out.
            if (at - last_report_ < ProgressMeter::REPORT_INTERVAL) return;
            last_report_ = at;
            now = figures_;
        }
        send(now);
    }

    void send(const JobProgress& figures) {
        if (!job_.progress) return;
        std::lock_guard lock(report_mutex_);
        try {
            job_.progress(figures);
        } catch (...) {
            // A report that does not arrive changes nothing of the job.
        }
    }

    const JobContext& job_;
    std::mutex mutex_;  // guards the figures and the last report's time: targets report from their own threads
    JobProgress figures_;
    JobProgress base_;  // what the copies before the current one hold
    JobProgress copy_;  // the current copy: its size, and what of it is done
    std::chrono::system_clock::time_point last_report_;
    std::mutex report_mutex_;  // one report at a time
};

std::string count_text(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Doubles from one minute up to one hour: 60 seconds after the first try, 120 after the second,
// 1920 after the sixth, and 3600 from the seventh on, where doubling would give 3840. The max
// makes 0 tries pause as long as one.
double retry_pause_seconds(int tries) { return std::min(3600.0, 60.0 * std::pow(2.0, std::max(0, tries - 1))); }

TargetOpener system_target_opener(const Json& record, const fs::path& scratch, std::stop_token stop) {
    // Everything is captured by value, so the opener may outlive the arguments it was made from.
    // find_rclone runs when a remote target is opened, so folder targets do without it, and an
    // exception from it meets the caller's handling for that one target.
    return [record, scratch, stop](const OffsiteTarget& target) -> std::unique_ptr<TargetPlace> {
        if (!target.remote) return std::make_unique<FolderTarget>(target.folder);
        return std::make_unique<RcloneTarget>(target, find_rclone(record), scratch, stop);
    };
}

// Changes just the store it is given; writing it is up to the caller. The result says whether
// there are targets at all, so it is true even when each of them holds a copy already.
bool queue_snapshot(SnapshotStore& store, const std::string& name, const std::vector<OffsiteTarget>& targets) {
    if (targets.empty()) return false;
    SnapshotFacts& facts = store.snapshots[name];
    for (const OffsiteTarget& target : targets) {
        OffsiteCopy& copy = facts.offsite[target.address];
        // A finished copy is left as it is and not sent again. A waiting one starts afresh, losing
        // its count of tries and its last reason.
        if (!copy.copied) copy = OffsiteCopy{};
    }
    return true;
}

// Describes each target's queue, and beside it a map from snapshot name to the addresses that hold
// a copy. Snapshots never queued for a target appear in neither its count nor its waiting list.
Json offsite_state(const SnapshotStore& store, const std::vector<OffsiteTarget>& targets, double now) {
    Json list = Json::array();
    Json copies = Json::object();
    for (const OffsiteTarget& target : targets) {
        Json waiting = Json::array();
        std::string last_copy;
        std::size_t copied = 0;
        for (const auto& [name, facts] : store.snapshots) {
            auto copy = facts.offsite.find(target.address);
            if (copy == facts.offsite.end()) continue;
            if (copy->second.copied) {
                ++copied;
                // The newest by the time in the snapshot's name, not the one sent last.
                if (last_copy.empty() || taken_at(name) > taken_at(last_copy)) last_copy = name;
                copies[name].push_back(target.address);
            } else {
                waiting.push_back(Json{{"snapshot", name},
                                       {"tries", copy->second.tries},
                                       {"next_try", copy->second.next_try},
                                       {"due", copy->second.next_try <= now},
                                       {"why", copy->second.why_waiting}});
            }
        }
        std::string state = waiting.empty() ? "up to date" : "waiting";
        // keep_waiting is what writes a reason, so one entry with a reason is enough to tell a
        // target that failed from one that has not been tried yet. This has to come before
        // `waiting` is moved into the result.
        for (const Json& entry : waiting) {
            if (!entry["why"].get<std::string>().empty()) state = "retrying";
        }
        list.push_back(Json{{"target", target.address},
                            {"keep", target.keep},
                            {"kind", target.remote ? "rclone" : "folder"},
                            {"state", state},
                            {"copied", copied},
                            {"last_copy", last_copy.empty() ? Json(nullptr) : Json(last_copy)},
                            {"waiting", std::move(waiting)}});
    }
    return Json{{"targets", std::move(list)}, {"copies", std::move(copies)}};
}

// Picks the newest copy of the same world that is not newer than `name`: for a snapshot taken at
// 30 and copies from 10, 20 and 40, it is the one from 20. The result is empty when none fits, as
// for the first copy of a world.
std::string previous_copy(const std::vector<RemoteSnapshot>& copies, const std::string& name,
                          const std::string& world) {
    std::string best;
    double best_time = 0;
    const double mine = taken_at(name);
    for (const RemoteSnapshot& copy : copies) {
        double at = taken_at(copy.name, copy.made);
        if (copy.name == name || world_of_copy(copy) != world || at > mine) continue;
        // The test for an empty name lets the first fitting copy in whatever its time, even 0.
        if (best.empty() || at > best_time) {
            best = copy.name;
            best_time = at;
        }
    }
    return best;
}

// The earliest next try over the targets now configured; entries for addresses no longer in the
// settings do not count. The time may lie in the past, meaning due now. No value stands both for
// an empty queue and for settings or a store that could not be read.
std::optional<double> next_due(const JobContext& job) {
    try {
        std::vector<OffsiteTarget> targets = offsite_targets(job.settings.load_config());
        SnapshotStore store = read_store(store_place(job, job.backup_root()));
        std::optional<double> due;
        for (const OffsiteTarget& target : targets) {
            for (const auto& [name, facts] : store.snapshots) {
                auto copy = facts.offsite.find(target.address);
                if (copy == facts.offsite.end() || copy->second.copied) continue;
                // value_or makes the first waiting entry compare with itself, so no special start
                // value is needed.
                due = std::min(due.value_or(copy->second.next_try), copy->second.next_try);
            }
        }
        return due;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

JobOutcome run_push_job(const JobContext& job, const PushRequest& request, const TargetOpener& open) {
    try {
        Json record = job.settings.load_config();
        std::vector<OffsiteTarget> targets = offsite_targets(record);
        if (targets.empty()) {
            job.events.push_status(std::string(PUSH_FAILURE_PREFIX) + "no off-site target is set", token::DANGER);
            job.add_detail("'quarn remote add TARGET' adds one: rclone:NAME:path or a folder.");
            return JobOutcome::refused;
        }
        const fs::path backup_root = job.backup_root();
        const StorePlace place = store_place(job, backup_root);
        if (request.snapshot) {
            // Has to come before the change below, whose indexing would otherwise create facts for
            // a name that is no snapshot.
            listed_snapshot(backup_root, *request.snapshot);  // a name of the backup root, or a refusal
            change_queue(job, place, [&](SnapshotStore& store) {
                SnapshotFacts& facts = store.snapshots[*request.snapshot];
                for (const OffsiteTarget& target : targets) {
                    // Indexing also queues the snapshot for a target that had no entry for it. An
                    // entry marked copied stays so and is skipped by work_of. The count of tries
                    // is kept, so after another failure the pause goes on growing.
                    OffsiteCopy& copy = facts.offsite[target.address];
                    copy.next_try = 0;  // asked for now: sent now
                }
            });
        }
        // Read once, after the change above, so that work_of sees the entries just made due.
        SnapshotStore store = read_store(place);
        auto work = work_of(store, request, targets, job.clock.now_seconds());
        // Each snapshot's size, from one walk, for one progress over everything this run sends.
        std::map<std::string, JobProgress> sizes;
        JobProgress whole;
        for (const auto& [address, names] : work) {
            for (const std::string& name : names) {
                // Walked once per name but added once per target: a snapshot of 3 GB that goes to
                // two targets puts 6 GB into the total. One that cannot be planned is kept with
                // size zero.
                auto size = sizes.find(name);
                if (size == sizes.end()) {
                    JobProgress planned;
                    try {
                        TreePlan plan = plan_tree(listed_snapshot(backup_root, name));
                        planned = JobProgress{0, plan.bytes, 0, plan.files};
                    } catch (const std::runtime_error&) {
                        // removed since it was queued: passed over below
                    }
                    size = sizes.emplace(name, planned).first;
                }
                whole.bytes_total += size->second.bytes_total;
                whole.files_total += size->second.files_total;
            }
        }
        CopyProgress progress(job, whole.bytes_total, whole.files_total);
        std::size_t sent = 0, failed = 0, removed = 0;
        for (const OffsiteTarget& target : targets) {
            const std::vector<std::string>& names = work[target.address];
            if (names.empty()) continue;
            // Each failure of this target keeps what is left of its queue, with the reason and the next try.
            auto keep_waiting = [&](std::size_t from, const TargetFailure& failure) {
                job.events.push_status(std::string(PUSH_FAILURE_PREFIX) + failure.what(), token::DANGER);
                failed += names.size() - from;
                const double now = job.clock.now_seconds();
                change_queue(job, place, [&](SnapshotStore& changed) {
                    for (std::size_t i = from; i < names.size(); ++i) {
                        // Looked up, not indexed, so that a snapshot removed in the meantime does
                        // not get its facts back.
                        auto facts = changed.snapshots.find(names[i]);
                        if (facts == changed.snapshots.end()) continue;
                        OffsiteCopy& copy = facts->second.offsite[target.address];
                        copy.tries += 1;
                        copy.next_try = now + retry_pause_seconds(copy.tries);
                        copy.why_waiting = failure.what();
                    }
                });
            };
            // Declared outside the try block so that the handlers know how far the queue got. It
            // is still 0 when opening or listing fails, and then the whole queue is postponed.
            std::size_t at = 0;
            try {
                std::unique_ptr<TargetPlace> target_place = open(target);
                std::vector<RemoteSnapshot> copies = target_place->list();
                target_place->clear_leftovers(std::set<std::string>(names.begin(), names.end()));
                for (; at < names.size(); ++at) {
                    // Checked between copies. Throwing takes the same way out as a failed target,
                    // so what is left stays queued with this as its reason.
                    if (job.stop.stop_requested()) throw TargetFailure("stopped: the program is ending", true);
                    const std::string& name = names[at];
                    std::optional<fs::path> local;
                    try {
                        local = listed_snapshot(backup_root, name);
                    } catch (const std::runtime_error&) {
                        continue;  // removed since it was queued; its facts went with it
                    }
                    SnapshotFacts facts = store.facts_of(name);
                    const JobProgress& size = sizes[name];
                    ProgressReport report = progress.next(size.bytes_total, size.files_total);
                    RemoteSnapshot made;
                    auto there = std::find_if(copies.begin(), copies.end(),
                                              [&](const RemoteSnapshot& copy) { return copy.name == name; });
                    if (there != copies.end()) {
                        made = *there;  // whole there already: a run that died after its record
                    } else {
                        job.events.push_status("Sending " + name + " to " + target.address + "...", token::WARNING);
                        const std::string world = world_of(name, facts);
                        made.name = name;
                        made.world_folder = facts.world_folder;
                        made.files = size.files_total;
                        made.bytes = size.bytes_total;
                        // `copies` includes what this run has sent so far, so the previous copy
                        // may be one made moments ago.
                        made.checked = target_place->send(*local, name, previous_copy(copies, name, world), report);
                        made.made = job.clock.now_seconds();
                        // The record comes after the send, since a listed copy is taken as whole
                        // by the search above. For the same reason the copy joins `copies` only
                        // after this call, and so cannot be named as a previous copy before it is
                        // complete.
                        target_place->complete(made);
                        copies.push_back(made);
                    }
                    // Written after each copy rather than at the end of the run, so an
                    // interruption later does not bring finished copies back into the queue.
                    change_queue(job, place, [&](SnapshotStore& changed) {
                        auto found = changed.snapshots.find(name);
                        if (found == changed.snapshots.end()) return;
                        found->second.offsite[target.address] = OffsiteCopy{true, made.checked, 0, 0, ""};
                    });
                    progress.copied();
                    ++sent;
                }
                // The store is read anew, so a pin set while copies were being sent is respected.
                // By now `at` equals names.size(), so a failure in here postpones no entry.
                removed += apply_target_retention(*target_place, target, read_store(place));
            } catch (const TargetFailure& failure) {
                keep_waiting(at, failure);
            } catch (const std::exception& failure) {
                // Other exceptions are treated like a target's own failure, which keeps them from
                // ending the run before the remaining targets had their turn.
                keep_waiting(at, TargetFailure(failure.what(), true));
            }
        }
        // One waiting copy makes the whole run a failed one, even if others were sent.
        if (failed > 0) {
            job.add_detail(count_text(failed, "copy waits", "copies wait") +
                           " and will be sent again; 'quarn remote list' says why.");
            return JobOutcome::failed;
        }
        if (sent == 0) {
            job.events.push_status("Nothing waits to be sent off-site.", token::TEXT_MUTED);
            return JobOutcome::succeeded;
        }
        job.events.push_status("Off-site Copy Done!", token::SUCCESS);
        std::string detail = count_text(sent, "snapshot", "snapshots") + " sent and checked";
        if (removed > 0) detail += "; " + count_text(removed, "older copy", "older copies") + " removed there";
        job.add_detail(detail + ".");
        return JobOutcome::succeeded;
    } catch (...) {
        job.report_failure(PUSH_FAILURE_PREFIX, std::current_exception());
        return JobOutcome::failed;
    }
}

Json remote_snapshots(TargetPlace& place) {
    std::vector<RemoteSnapshot> copies = place.list();
    std::sort(copies.begin(), copies.end(), [](const RemoteSnapshot& a, const RemoteSnapshot& b) {
        return taken_at(a.name, a.made) > taken_at(b.name, b.made);
    });
    Json list = Json::array();
    for (const RemoteSnapshot& copy : copies) {
        Json entry = record_json(copy);
        entry.erase("version");
        // The name is copied before its old key is erased; the other way round there would be
        // nothing left to copy.
        entry["name"] = entry["snapshot"];
        entry.erase("snapshot");
        list.push_back(std::move(entry));
    }
    return list;
}

JobOutcome run_pull_job(const JobContext& job, const OffsiteTarget& target, const std::string& name,
                        const TargetOpener& open) {
    try {
        job.events.push_status("Fetching " + name + " from " + target.address + "...", token::WARNING);
        // The name becomes a path below the backup folder further down, so it is checked before
        // the target is even opened.
        if (!plain_entry_name(name)) throw std::runtime_error("'" + name + "' is no snapshot's name");
        std::unique_ptr<TargetPlace> place = open(target);
        std::vector<RemoteSnapshot> copies = place->list();
        auto copy = std::find_if(copies.begin(), copies.end(), [&](const RemoteSnapshot& c) { return c.name == name; });
        if (copy == copies.end()) {
            throw std::runtime_error("no whole copy named '" + name + "' on " + target.address +
                                     "; 'quarn remote snapshots " + target.address + "' lists them");
        }
        const fs::path backup_root = job.backup_root();
        fs::create_directories(backup_root);
        const fs::path snapshot = backup_root / path_from_utf8(name);
        // Held to the end of the function, so the check that the name is free, the staging and the
        // final rename all fall under one hold on this world.
        JobLocks::Hold hold = job.hold_world(name_part(name));
        std::error_code error;
        // symlink_status does not follow links, so a link that points nowhere also counts as
        // taking the name.
        if (fs::exists(fs::symlink_status(snapshot, error))) {
            throw std::runtime_error("'" + name + "' is in the backup folder already");
        }
        fs::path staged = begin_staging(snapshot);
        CopyProgress progress(job, copy->bytes, copy->files);
        try {
            place->fetch(name, staged, progress.next(copy->bytes, copy->files));
            progress.copied();
            // Checked while still under the staging name: a copy that is no whole world gets
            // neither facts nor its final name.
            WorldCheck check = check_world_folder(staged);
            if (!check.whole)
                throw std::runtime_error("the copy on " + target.address + " is no whole world: " + check.reason);
            // Its facts first, so that it is never listed without them.
            change_queue(job, store_place(job, backup_root), [&](SnapshotStore& store) {
                SnapshotFacts& facts = store.snapshots[name];
                facts.world_folder = copy->world_folder;
                // Marked as copied at the target it came from, so a later push does not send it
                // back there. No other target gets an entry, so pulling queues nothing.
                facts.offsite[target.address] = OffsiteCopy{true, copy->checked, 0, 0, ""};
            });
            put_in_place(snapshot);
        } catch (...) {
            // Reached when the fetch, the check, the store change or the final rename throws. The
            // staged folder is discarded first, and the rethrow leaves the reporting to the outer
            // handler.
            discard_staging(snapshot);
            throw;
        }
        job.events.job_made(job_kind::PULL,
                            Json{{"name", name}, {"path", utf8_of(snapshot)}, {"target", target.address}});
        job.events.push_status("Snapshot Pulled!", token::SUCCESS);
        job.add_detail(name + " is in the backup folder, checked; restore it as any snapshot.");
        return JobOutcome::succeeded;
    } catch (...) {
        job.report_failure(PULL_FAILURE_PREFIX, std::current_exception());
        return JobOutcome::failed;
    }
}

}  // namespace quarn
