#pragma once
// Everything one job works with. The bridge object builds one for each job; the job holds nothing
// else of it and speaks only through `events`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/clock.h"
#include "core/job_failure.h"
#include "core/job_locks.h"
#include "core/json.h"
#include "core/settings_store.h"
#include "core/status_channel.h"
#include "core/world_table.h"

namespace quarn {

// What the gateway hears about one saved snapshot.
struct SnapshotNotice {
    std::string world_name;
    double size_mb = 0;
    std::string channel_id;  // the job's; the settings record may name another
    Json record;             // the settings record as the job left it
};

struct JobContext {
    const StatusChannel& events;
    Clock& clock;
    std::stop_token stop;  // asked for when the program ends
    SettingsStore& settings;
    JobLocks& locks;
    std::function<std::shared_ptr<const WorldTable>()> worlds;  // the table as the last scan published it
    std::function<bool()> game_running;                         // throws when processes cannot be listed
    // Never throws; true when the gateway was told (the build has one and a channel is known).
    std::function<bool(const SnapshotNotice&)> notify;
    // Queues a new snapshot folder for every off-site target; true when there is any (the copies
    // are sent once the job has ended). Never throws; may be empty.
    std::function<bool(const std::string& snapshot_name)> send_offsite = {};
    std::function<void(const JobProgress&)> progress = {};  // this job's figures; may be empty
    // What this job adds below its last status line; its ended event carries it. May be empty.
    std::function<void(const std::string&)> detail = {};
    // Bytes free for this user on the file system of a path; throws filesystem_error. Empty: unchecked.
    std::function<std::uintmax_t(const std::filesystem::path&)> free_space;
    // True while a dedicated server that this user runs through us plays the world in that folder;
    // a restore refuses it then. May be empty.
    std::function<bool(const std::filesystem::path& world_folder)> server_plays = {};

    // Resolved afresh at every call.
    std::filesystem::path backup_root() const { return settings.get_active_backup_dir(); }
    // Holds the job lock of a world's name part; should another job hold it, says so, then waits.
    JobLocks::Hold hold_world(const std::string& name_part) const {
        return JobLocks::Hold(locks, name_part, stop, [this] { say_waiting(); });
    }
    void say_waiting() const { events.push_status(WAITING_FOR_JOB_LINE, token::WARNING); }
    void add_detail(const std::string& text) const {
        if (detail && !text.empty()) detail(text);
    }
    // The job's failure line, and below it the whole text when the line shows only its start.
    void report_failure(std::string_view prefix, const std::exception_ptr& failure) const {
        events.push_status(failure_line(prefix, failure), token::DANGER);
        std::string whole = failure_text(failure);
        if (is_cut_in_failure_line(whole)) add_detail(whole);
        if (auto hint = folder_protection_hint(failure)) add_detail(*hint);
    }
};

}  // namespace quarn
