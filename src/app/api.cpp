/*
 * Answers the user interface by changing settings, reading the snapshot store or starting jobs on
 * worker threads. Long work goes through start_job, which tells status_ of the start, builds a
 * JobContext on the worker, runs the job and reports its outcome. A backup that succeeds leads on
 * to send_waiting_copies, which pushes queued snapshots and may plan a later try. Folder watches
 * compare what they find with the state last seen and announce differences. The table of worlds is
 * replaced whole, so a reader keeps the one it holds. On destruction, watches and loops are
 * stopped before the workers are waited for, because their code points back into this object.
 */
#include "app/api.h"

#include <algorithm>

#include "core/game_version.h"
#include "core/job_failure.h"
#include "core/settings_table.h"
#include "core/version.h"
#include "formats/level_dat.h"
#include "formats/leveldb_manifest.h"
#include "platform/game_install_version.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"
#include "notify/gateway_notifier.h"
#include "server/control_channel.h"
#include "snapshots/backup_job.h"
#include "snapshots/catalogue.h"
#include "snapshots/export_job.h"
#include "snapshots/full_check.h"
#include "snapshots/restore_job.h"
#include "snapshots/retention.h"
#include "snapshots/snapshot_check.h"
#include "snapshots/snapshot_names.h"
#include "snapshots/snapshot_store.h"
#include "snapshots/world_check.h"
#include "watch/auto_pilot.h"
#include "worlds/world_scanner.h"

namespace quarn {

namespace fs = std::filesystem;

Api::Api() : Api(ApiServices::system()) {}

// The parameter is moved from first, so settings_ and job_locks_ read the member services_.
// Members are initialised in the order the class declares them, which means services_ has to be
// declared before both.
Api::Api(ApiServices services)
    : services_(std::move(services)),
      // What the store has to say (a settings file it kept aside) reaches whoever shows status lines.
      settings_(services_.locations, [this](const std::string& line) { status_.push_status(line, token::WARNING); }),
      job_locks_(services_.locations.config_dir / "locks") {
    // This has to come before the watches are made: they take the clock by reference, and the jobs
    // later dereference the same pointer without a test.
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    // The folders are passed as a function, not as a list, because the backup folder can change
    // while the program runs. follow() is called again after such a change, from watch_backup_root
    // and settings_folder_changed.
    root_watch_ = std::make_unique<FollowedFolders>(
        *services_.clock, services_.watch_folder,
        [this] { return std::vector<fs::path>{settings_.get_active_backup_dir()}; },
        [this] { status_.backup_root_changed(); });
    settings_watch_ = std::make_unique<FollowedFolders>(
        *services_.clock, services_.watch_folder,
        [this] { return std::vector<fs::path>{settings_.locations().config_dir}; },
        [this] { settings_folder_changed(); });
    worlds_watch_ = std::make_unique<FollowedFolders>(
        *services_.clock, services_.watch_folder, [this] { return searched_roots(); },
        [this] { world_roots_changed(); });
}

// The watches go first because their callbacks use settings_ and status_. Both signals to stop,
// the disarming and the stop token, must come before the wait for the workers, or the wait could
// last as long as an Auto-Pilot pause or a planned retry.
Api::~Api() {
    worlds_watch_.reset();
    settings_watch_.reset();
    root_watch_.reset();
    auto_pilot_.disarm();  // the Auto-Pilot loop's wait between cycles ends too
    stop_.request_stop();
    // Jobs capture this and hold references to members, so no member may be destroyed while a
    // worker still runs.
    workers_.wait_idle();
}

// The context holds references and lambdas that point into this object, so it must not outlive it;
// the destructor's wait for the workers keeps that rule. The worlds are given as a function, so a
// job that asks again gets the table published last.
JobContext Api::job_context() {
    return JobContext{
        .events = status_,
        .clock = *services_.clock,
        .stop = stop_.get_token(),
        .settings = settings_,
        .locks = job_locks_,
        .worlds = [this] { return worlds_data(); },
        .game_running = [this] { return _is_minecraft_running(); },
        .notify = gateway_notice(),
        .send_offsite = [this](const std::string& name) { return queue_offsite(name); },
        .free_space = services_.free_space,
        .server_plays = [config_dir = services_.locations.config_dir](
                            const std::filesystem::path& folder) { return server_plays(config_dir, folder); },
    };
}

std::function<bool(const SnapshotNotice&)> Api::gateway_notice() const {
    // A build without a gateway sends nothing and waits for nothing.
    if (services_.gateway_url.empty()) return {};
    GatewayRoute route{services_.http, services_.clock, services_.gateway_url, services_.gateway_ca_file};
    // The route and the stop token are captured by value, so the function needs nothing from this
    // object when it is called. Its result says whether there was a channel to notify; it does not
    // report how the sending went.
    return [route, stop = stop_.get_token()](const SnapshotNotice& notice) {
        _notify_gateway(route, notice.world_name, notice.size_mb, notice.channel_id, notice.record, stop);
        return !notification_channel(notice.record, notice.channel_id).empty();
    };
}

// An opener given with the services takes the place of the system's own. Otherwise the settings
// are read at each call, so a target opener made for a new job knows of changes saved since the
// last one.
TargetOpener Api::target_opener() {
    if (services_.open_target) return services_.open_target;
    return system_target_opener(settings_.load_config(), settings_.locations().config_dir / "offsite",
                                stop_.get_token());
}

// Jobs reach this through send_offsite in their context. True means that at least one target is
// set up and the store was changed; no target and any exception both give false, so a failure here
// does not reach the job as an exception.
bool Api::queue_offsite(const std::string& snapshot_name) {
    try {
        std::vector<OffsiteTarget> targets = offsite_targets(settings_.load_config());
        if (targets.empty()) return false;
        {
            // Held while the store is changed, as in add_offsite_target and remove_offsite_target,
            // and released at the end of the block. The stop token is passed along so that the
            // program's end is known to the lock.
            auto pruning = job_locks_.hold_pruning(stop_.get_token());
            change_store(
                StorePlace{settings_.get_active_backup_dir(), settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME},
                [&](SnapshotStore& store) { queue_snapshot(store, snapshot_name, targets); });
        }
        return true;  // sent once the backup has ended
    } catch (...) {
        // Not queued (the store cannot be read or written): nothing leaves the machine.
        return false;
    }
}

void Api::send_waiting_copies() {
    // With no target there is nothing to send, and nothing to say at every start and backup.
    try {
        if (offsite_targets(settings_.load_config()).empty()) return;
    } catch (...) {
        return;  // a record that cannot be read sends nothing; the push command says why
    }
    // Set before pushing_ is looked at: a push already under way reads this flag between its
    // rounds, so the request has to be there by the time this call decides to leave the work to
    // it.
    push_again_ = true;
    if (pushing_.exchange(true)) return;  // the push under way runs once more when it ends
    try {
        start_job(job_kind::PUSH, "", PUSH_FAILURE_PREFIX, [this](const JobContext& job) {
            JobOutcome outcome = JobOutcome::succeeded;
            // What was queued while a push ran is sent by one more.
            while (push_again_.exchange(false))
                outcome = run_push_job(job, PushRequest{std::nullopt, true}, target_opener());
            // Cleared before the next try is planned. If that try is already due, it calls
            // send_waiting_copies at once from another worker, and with the flag still set it
            // would leave its work to a push that has finished its rounds.
            pushing_ = false;
            if (services_.retry_offsite) wait_for_next_try();
            return outcome;
        });
    } catch (...) {
        // start_job has already reported the failure, so what remains is to put the flag back;
        // left set, it would turn away the later calls.
        pushing_ = false;
    }
}

void Api::wait_for_next_try() {
    std::optional<double> due = next_due(job_context());
    // With nothing due the test stops before exchange, so the flag stays as it was. Otherwise
    // exchange lets one caller through and turns the others back, which keeps it to one waiting
    // worker however many pushes end meanwhile.
    if (!due || waiting_to_retry_.exchange(true)) return;
    try {
        workers_.start([this, due = *due] {
            // A time already past gives no negative wait: due at 100 with the clock at 130 gives
            // 0, due at 160 gives 30 seconds.
            double wait = std::max(0.0, due - services_.clock->now_seconds());
            bool passed = services_.clock->sleep_for(wait, stop_.get_token());
            // Cleared before sending, because the push started below may itself need to plan
            // another try when it ends, and that would be refused while the flag is set. A wait
            // cut short by the stop token clears the flag too, but sends nothing.
            waiting_to_retry_ = false;
            if (passed) send_waiting_copies();
        });
    } catch (...) {
        waiting_to_retry_ = false;
    }
}

Json Api::get_offsite_state() {
    std::vector<OffsiteTarget> targets = offsite_targets(settings_.load_config());
    SnapshotStore store = read_store(
        StorePlace{settings_.get_active_backup_dir(), settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME});
    return offsite_state(store, targets, services_.clock->now_seconds());
}

// Works in a fixed order: the address is parsed, a folder target is tested, the settings are
// written, and then the existing snapshots are queued. An exception in an early step leaves the
// later ones undone. The copies are only queued here; this call starts no push.
Json Api::add_offsite_target(const std::string& target, int keep) {
    OffsiteTarget parsed = parse_target(target, keep);
    // Only a folder target is tested for being there; a remote one is recorded without being
    // contacted. The error_code form of is_directory gives false where the folder cannot be
    // examined, so that case ends in the same BadTarget.
    if (!parsed.remote) {
        std::error_code error;
        if (!fs::is_directory(parsed.folder, error))
            throw BadTarget(target + " is no folder (a drive or a share is added while it is there)");
    }
    settings_.update_or_throw([&](Json& record) { add_target(record, parsed); });
    // Every snapshot there is now goes to the new target too.
    fs::path root = settings_.get_active_backup_dir();
    {
        auto pruning = job_locks_.hold_pruning(stop_.get_token());
        change_store(StorePlace{root, settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME},
                     [&](SnapshotStore& store) {
                         // Queued for the new target alone, so what is recorded for the other
                         // targets is left as it is.
                         for (const ArchiveEntry& entry : list_archives(root))
                             queue_snapshot(store, entry.name, {parsed});
                     });
    }
    return Json{{"target", parsed.address}, {"keep", parsed.keep}, {"kind", parsed.remote ? "rclone" : "folder"}};
}

void Api::remove_offsite_target(const std::string& target) {
    bool removed = false;
    settings_.update_or_throw([&](Json& record) {
        // The result is not used: the call is made for its refusal of a target that is not listed.
        // An exception here leaves the lambda before remove_target touches the record.
        listed_target(record, target);
        removed = remove_target(record, target);
    });
    if (!removed) throw BadTarget("no off-site target '" + target + "'");
    // What waited for it waits no more.
    fs::path root = settings_.get_active_backup_dir();
    // The target has already left the settings at this point. If the store cannot be read, its
    // entries stay there and the removal still counts as done; other exceptions go on to the
    // caller.
    try {
        auto pruning = job_locks_.hold_pruning(stop_.get_token());
        change_store(StorePlace{root, settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME},
                     [&](SnapshotStore& store) {
                         for (auto& [name, facts] : store.snapshots) facts.offsite.erase(target);
                     });
    } catch (const StoreUnreadable&) {}
}

// Sends one named snapshot or, without a name, leaves the choice to the push job. pushing_ is set
// for the time of the job, so a send_waiting_copies that comes in between starts no second push
// beside it.
void Api::push_offsite(const std::optional<std::string>& snapshot) {
    pushing_ = true;
    try {
        start_job(job_kind::PUSH, snapshot.value_or(""), PUSH_FAILURE_PREFIX, [this, snapshot](const JobContext& job) {
            JobOutcome outcome = run_push_job(job, PushRequest{snapshot, false}, target_opener());
            pushing_ = false;
            return outcome;
        });
    } catch (const std::system_error&) {
        pushing_ = false;
    }
}

// Unlike a pull, this opens the target and reads its list on the calling thread, so the caller
// waits for it and receives any exception directly.
Json Api::get_remote_snapshots(const std::string& target) {
    OffsiteTarget listed = listed_target(settings_.load_config(), target);
    std::unique_ptr<TargetPlace> place = target_opener()(listed);
    return remote_snapshots(*place);
}

void Api::pull_snapshot(const std::string& target, const std::string& snapshot) {
    // Looked up before the job starts, so an unknown target is refused to the caller and no job is
    // announced. The job keeps its own copy of the target, which a later change of the settings
    // does not alter.
    OffsiteTarget listed = listed_target(settings_.load_config(), target);
    start_job(job_kind::PULL, snapshot, PULL_FAILURE_PREFIX, [this, listed, snapshot](const JobContext& job) {
        return run_pull_job(job, listed, snapshot, target_opener());
    });
}

void Api::start_job(std::string_view kind, const std::string& subject, std::string_view failure_prefix,
                    std::function<JobOutcome(const JobContext&)> job) {
    // Told before the worker runs, so that the page never hears an end before its start.
    status_.job_started(kind, subject);
    try {
        // The worker outlives this call, so subject is copied and the job is moved in. kind is
        // copied as a view only, without its text: callers have to pass text that lasts as long as
        // the program, as the job_kind constants are meant to.
        workers_.start([this, kind, subject, job = std::move(job)] {
            JobContext context = job_context();
            context.progress = [this, kind, subject](const JobProgress& figures) {
                status_.progress(kind, subject, figures);
            };
            std::string detail;
            // Joins the pieces with one space and puts none in front: "a" and then "b" end up as
            // "a b". The lambda refers to the local detail, which works because the job has
            // returned before that string goes away.
            context.detail = [&detail](const std::string& text) { detail += detail.empty() ? text : " " + text; };
            JobOutcome outcome = job(context);
            status_.job_ended(kind, subject, outcome, detail);
        });
    } catch (...) {
        // No thread to run the job on: it ends here, as a job that failed at once.
        status_.push_status(failure_line(failure_prefix, std::current_exception()), token::DANGER);
        status_.job_ended(kind, subject, JobOutcome::failed);
        // Passed on so that callers can put their own state back. push_offsite resets pushing_ and
        // start_backup swallows a std::system_error, as neither has anything left to report.
        throw;
    }
}

void Api::attach_window(const std::shared_ptr<Window>& window) {
    std::lock_guard lock(window_mutex_);
    window_ = window;
}

// window_ does not own the window. The result is null once the window is gone or when none was
// attached; otherwise the returned pointer keeps the window alive until the caller has finished
// with it.
std::shared_ptr<Window> Api::window() const {
    std::lock_guard lock(window_mutex_);
    return window_.lock();
}

void Api::minimize_window() {
    if (auto window = this->window()) {
        try {
            window->minimize();
        } catch (...) {}
    }
}

void Api::close_window() {
    if (auto window = this->window()) {
        try {
            // Hidden with no tray to bring it back, the program could only be killed.
            if (tray_shown()) {
                window->hide();
            } else {
                window->minimize();
            }
        } catch (...) {}
    }
}

void Api::set_tray_presence(std::function<bool()> present) {
    std::lock_guard lock(tray_mutex_);
    tray_present_ = std::move(present);
}

void Api::set_quit(std::function<void()> quit) {
    std::lock_guard lock(tray_mutex_);
    quit_ = std::move(quit);
}

void Api::quit_program() {
    std::function<void()> quit;
    {
        std::lock_guard lock(tray_mutex_);
        // Copied under the lock and called after it is released, so a quit function that comes
        // back to set_quit or tray_shown does not meet a lock this call still holds.
        quit = quit_;
    }
    if (quit) quit();
}

bool Api::tray_shown() const {
    std::lock_guard lock(tray_mutex_);
    // With no function set the tray counts as shown, so close_window hides the window. The
    // function is called while tray_mutex_ is held and so must not call back into
    // set_tray_presence, set_quit or tray_shown.
    return !tray_present_ || tray_present_();
}

void Api::watch_backup_root() { root_watch_->follow(); }

// The present settings and worlds are noted before any watch is followed. Without that starting
// point, the first notice from a folder would be compared with empty values and announced as a
// change even if nothing had changed.
void Api::watch_folders() {
    {
        std::lock_guard lock(seen_mutex_);
        seen_settings_ = settings_.load_config();
        seen_worlds_ = scan_world_roots(searched_roots()).entries();
    }
    root_watch_->follow();
    settings_watch_->follow();
    worlds_watch_->follow();
}

void Api::settings_folder_changed() {
    // Read before the lock is taken, so reading the file does not hold up others who need
    // seen_mutex_. The callbacks and services further down are likewise called after the lock has
    // been released.
    Json record = settings_.load_config();
    bool log_on_turned = false;
    {
        std::lock_guard lock(seen_mutex_);
        // The lock files and the boot page live there too: only another record is news.
        if (record == seen_settings_) return;
        // Compared before seen_settings_ is overwritten, since the old value is gone afterwards. A
        // switch going from off to on calls start_at_log_on(true); a change of another setting
        // leaves the registration alone.
        log_on_turned = setting_flag(record, START_AT_LOG_ON_KEY) != setting_flag(seen_settings_, START_AT_LOG_ON_KEY);
        seen_settings_ = record;
    }
    // Whoever turned the switch (the page, quarn), the registration follows it now.
    if (log_on_turned && services_.start_at_log_on)
        services_.start_at_log_on(setting_flag(record, START_AT_LOG_ON_KEY));
    // Another backup folder or other world folders are followed from now on.
    root_watch_->follow();
    worlds_watch_->follow();
    status_.settings_changed();
    // The new settings may name other world folders. This call makes its own comparison, so it
    // stays silent if the worlds found are the same as before.
    world_roots_changed();
}

// Scans only to find out whether the worlds differ from those last seen. The new table is not
// published here: worlds_data keeps giving the old one until scan_worlds is called.
void Api::world_roots_changed() {
    auto worlds = scan_world_roots(searched_roots()).entries();
    {
        std::lock_guard lock(seen_mutex_);
        if (worlds == seen_worlds_) return;
        seen_worlds_ = std::move(worlds);
    }
    status_.worlds_changed();
}

std::string Api::get_active_backup_dir() { return utf8_of(settings_.get_active_backup_dir()); }

// Returns false only when an opener was there and failed, and then the path is shown so the user
// can go there by hand. Without an opener in the services nothing is opened and the answer is
// true.
bool Api::open_or_say(const fs::path& folder) {
    if (!services_.open_folder || services_.open_folder(folder)) return true;
    // Nothing on this desktop opens folders: a click that did nothing would look broken.
    status_.push_status("No file manager opened the folder. It is " + utf8_of(folder), token::DANGER);
    return false;
}

bool Api::open_backup_directory() {
    std::filesystem::path root = settings_.get_active_backup_dir();
    try {
        std::error_code error;
        // exists is asked with an error code, so a folder that cannot be examined counts as
        // absent. create_directories is used in its throwing form on purpose: its exception
        // carries the reason shown in the status line.
        if (!std::filesystem::exists(root, error)) std::filesystem::create_directories(root);
    } catch (const std::exception& failure) {
        status_.push_status("The backup folder " + utf8_of(root) + " cannot be made: " + failure.what(), token::DANGER);
        return false;
    }
    return open_or_say(root);
}

// Gives nothing for a missing window, a cancelled dialog, an empty path and any exception alike.
// The setting is written before the watch is told to follow, because the watch asks the settings
// which folder is active.
std::optional<std::string> Api::select_custom_path() {
    try {
        auto window = this->window();
        if (!window) return std::nullopt;
        auto chosen = window->pick_folder(settings_.get_active_backup_dir());
        if (!chosen || chosen->empty() || chosen->front().empty()) return std::nullopt;
        std::string folder = chosen->front();
        settings_.update([&](Json& record) { record["custom_path"] = folder; });
        watch_backup_root();
        return folder;
    } catch (...) {
        return std::nullopt;
    }
}

void Api::push_status(const std::string& message, const std::string& color_var) {
    status_.push_status(message, color_var);
}

Json Api::load_config() { return settings_.load_config(); }

void Api::save_raw_config(const Json& config_dict) { settings_.save_raw_config(config_dict); }

void Api::save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme, const Json& ignore_launches,
                      const Json& smart_storage, const Json& target_world) {
    settings_.save_config(channel_id, auto_pilot, theme, ignore_launches, smart_storage, target_world);
    // A null leaves the chosen world, and so its folder, as they are.
    if (!target_world.is_null()) remember_world_folder(target_world);
}

// Stores the folder of the chosen world beside its name. A value that is no string, or a name
// missing from the last scan, gives an empty folder, which replaces an older one so that it cannot
// point to the world chosen before.
void Api::remember_world_folder(const Json& target_world) {
    // A world is its folder: a name alone could name another world after the next scan.
    std::optional<std::string> folder;
    if (target_world.is_string()) folder = worlds_data()->find(target_world.get<std::string>());
    const std::string key(TARGET_WORLD_FOLDER_KEY);
    const std::string recorded = folder.value_or("");
    auto differs = [&](const Json& record) {
        if (!record.is_object()) return false;
        auto stored = record.find(key);
        // A missing key and an empty folder mean the same: no key with "" is no difference, no key
        // with "/w/a" is one, and a stored "/w/a" with "" is one too. A record that is no object
        // is left untouched.
        return stored == record.end() ? !recorded.empty() : *stored != recorded;
    };
    // Written only when it changes: the page saves at every click.
    if (!differs(settings_.load_config())) return;
    settings_.update([&](Json& record) {
        // Tested again because the record handed to the update may have changed since it was
        // loaded above.
        if (differs(record)) record[key] = recorded;
    });
}

std::optional<std::string> Api::world_in_folder(const std::string& folder) const {
    for (const auto& [name, listed] : worlds_data()->entries()) {
        // Both paths are normalised as text, without touching the disk, so "/w/./a" matches
        // "/w/a". A link and the folder it leads to stay different paths here.
        if (path_from_utf8(listed).lexically_normal() == path_from_utf8(folder).lexically_normal()) return name;
    }
    return std::nullopt;
}

// Hands out a shared pointer to a constant table. A caller that keeps it goes on reading the same
// scan even if publish_worlds puts a new one in place meanwhile.
std::shared_ptr<const WorldTable> Api::worlds_data() const {
    std::lock_guard lock(worlds_mutex_);
    return worlds_data_;
}

void Api::publish_worlds(WorldTable table) {
    auto published = std::make_shared<const WorldTable>(std::move(table));
    std::lock_guard lock(worlds_mutex_);
    worlds_data_ = std::move(published);
}

std::vector<fs::path> Api::searched_roots() const { return world_roots(added_world_folders(settings_.load_config())); }

std::vector<std::string> Api::scan_worlds() {
    // Built aside and published whole: a job reading the table meanwhile sees the previous scan.
    WorldTable table = scan_world_roots(searched_roots());
    // Taken before the table is moved away on the next line, after which it can no longer be
    // relied on to hold them.
    std::vector<std::string> names = table.names();
    publish_worlds(std::move(table));
    return names;
}

// Tests the whole set of changes before writing, then writes them in one update. One good key sent
// with one unknown key therefore changes nothing and throws with the name of the unknown one.
void Api::set_settings(const Json& changes) {
    if (!changes.is_object()) throw std::runtime_error("the settings to change must be an object");
    for (const auto& [key, value] : changes.items()) {
        const Setting* setting = find_setting(key);
        if (!setting) throw std::runtime_error("no setting named '" + key + "'");
        if (!setting_takes(*setting, value)) throw std::runtime_error(setting_refusal(*setting, value.dump()));
    }
    settings_.update_or_throw([&](Json& record) {
        for (const auto& [key, value] : changes.items()) record[key] = value;
    });
}

namespace {

// The newest installed game, by the game's own order of releases; nothing when none is known.
std::optional<GameVersion> installed_game(const std::function<std::vector<std::string>()>& versions) {
    std::optional<GameVersion> newest;
    // A missing function counts as an empty list, and texts that do not parse as a version are
    // skipped, so either case can end in no installed version without an error.
    for (const auto& text : versions ? versions() : std::vector<std::string>{}) {
        auto version = GameVersion::parse(text);
        if (version && (!newest || *newest < *version)) newest = version;
    }
    return newest;
}

// The version a world folder (or snapshot) was last opened with, from its level.dat.
std::optional<GameVersion> saved_with(const fs::path& folder) {
    // 1 << 20 is 1,048,576 bytes, the limit handed to the reader. No bytes back means no known
    // version.
    constexpr std::size_t MAX_LEVEL_DAT_BYTES = 1 << 20;
    auto bytes = read_small_file(folder / "level.dat", MAX_LEVEL_DAT_BYTES);
    if (!bytes) return std::nullopt;
    // A damaged level.dat gives no version instead of an exception, so one bad world or snapshot
    // does not spoil the whole list being built by get_archives_data or get_world_details.
    try {
        auto versions = read_level_versions(*bytes);
        return versions.last_opened ? GameVersion::from_numbers(*versions.last_opened) : std::nullopt;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// {"game_version": "1.21.50" or null, "newer_than_game": whether the installed game is older}.
void add_game_version(Json& record, const std::optional<GameVersion>& saved,
                      const std::optional<GameVersion>& installed) {
    record["game_version"] = saved ? Json(saved->text()) : Json();
    // True only when both versions are known: saved with 1.21.50 and installed 1.21.40 gives true,
    // while equal versions or a missing one give false.
    record["newer_than_game"] = saved && installed && *installed < *saved;
}

RetentionRule rule_of(const Json& record) {
    return retention_rule(record, [](const std::string&) {});  // the backup says what it could not read
}

}  // namespace

// Builds the list in two passes. The first adds what retention would keep or remove next, as far
// as store and clock allow; the second works on the finished JSON and adds the game version and
// the time of the last full check.
Json Api::get_archives_data() {
    const fs::path backup_root = settings_.get_active_backup_dir();
    const StorePlace place{backup_root, settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME};
    std::vector<ArchiveEntry> entries = list_archives(backup_root, place.old_marks, &job_locks_);
    try {
        SnapshotStore store = read_store(place);
        const Json record = settings_.load_config();
        // Stays empty when no world is chosen in the settings or the chosen one is not in the last
        // scan. Otherwise it names the world that the next backup would be of, which is handed to
        // the retention marks.
        std::string next_world;
        const Json target = record.is_object() ? record.value("target_world", Json()) : Json();
        if (target.is_string()) {
            auto folder = worlds_data()->find(target.get<std::string>());
            if (folder) next_world = world_of_folder(utf8_of(path_from_utf8(*folder)));
        }
        auto now = local_date_time(services_.clock->now());
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.name);
        // Without a local date and time no marks are worked out, and the entries are listed
        // without them.
        if (now) {
            auto marks = retention_marks(names, store, rule_of(record), *now, next_world);
            for (auto& entry : entries) {
                auto mark = marks.find(entry.name);
                if (mark == marks.end()) continue;
                for (KeptBecause reason : mark->second.kept_because) {
                    entry.kept_because.emplace_back(kept_because_word(reason));
                }
                entry.pruned_next = mark->second.pruned_next;
            }
        }
    } catch (const StoreUnreadable&) {
        // Retention removes nothing while the store cannot be read: nothing is marked.
    }
    Json listed = archives_json(entries);
    auto installed = installed_game(services_.game_versions);
    SnapshotStore store;
    try {
        // Read again because the store above lives only inside its try block. If it cannot be
        // read, the empty store stays in use and the snapshots are still listed, without a time of
        // checking.
        store = read_store(place);
    } catch (const StoreUnreadable&) {}
    for (Json& entry : listed) {
        const std::string name = entry.at("name").get<std::string>();
        auto folder = snapshot_folder(name);
        add_game_version(entry, folder ? saved_with(*folder) : std::nullopt, installed);
        // When it was last read through: null for never.
        double fully = fully_checked_at(store.facts_of(name));
        entry["fully_checked_at"] = fully > 0 ? Json(fully) : Json();
    }
    return listed;
}

Json Api::get_retention() {
    RetentionRule rule = rule_of(settings_.load_config());
    return Json{{"limit", rule.limit},
                {"daily", rule.daily},
                {"weekly", rule.weekly},
                {"monthly", rule.monthly},
                {"summary", retention_summary(rule)},
                {"hint", retention_hint(rule)}};
}

Json Api::get_disk_use() {
    return disk_use_json(read_catalogue(settings_.get_active_backup_dir(),
                                        settings_.locations().config_dir / OLD_MARKS_FOLDER_NAME, &job_locks_));
}

// Reduces the outcome to yes or no. A caller who needs the reason for a refusal uses
// rename_snapshot_folder, which lets the exception through.
bool Api::rename_archive(const std::string& old_name, const std::string& new_name) {
    try {
        rename_snapshot_folder(old_name, new_name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string Api::rename_snapshot_folder(const std::string& old_name, const std::string& new_name) {
    return snapshot_changes_.rename(old_name, new_name);
}

// Works from the two names alone and renames nothing. A refusal comes back as a null name with its
// reason, so the page can show it while the user is still typing.
Json Api::preview_rename(const std::string& old_name, const std::string& new_name) const {
    try {
        return Json{{"name", renamed_folder_name(old_name, new_name)}, {"reason", ""}};
    } catch (const std::runtime_error& refused) {
        return Json{{"name", nullptr}, {"reason", refused.what()}};
    }
}

std::optional<fs::path> Api::snapshot_folder(const std::string& folder_name) {
    // The name comes from the page or a command line: it must stay inside the backup root.
    try {
        // Turns the refusal of a name into no result, as a list with many entries needs it.
        // Methods that act on one snapshot call listed_snapshot themselves and let its exception
        // reach the caller.
        return listed_snapshot(settings_.get_active_backup_dir(), folder_name);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void Api::pin_snapshot(const std::string& folder_name) { snapshot_changes_.set_pinned(folder_name, true); }

void Api::unpin_snapshot(const std::string& folder_name) { snapshot_changes_.set_pinned(folder_name, false); }

// Proposes where a snapshot should go back to, using the folder recorded for it and the last scan.
// world is null when no single match was found, worlds holds the candidates' names, and gone is
// the path of a folder that is no longer there, or null.
Json Api::find_restore_world(const std::string& folder_name) {
    fs::path root = settings_.get_active_backup_dir();
    fs::path made_from = recorded_world_folder(root, settings_.locations().config_dir, folder_name);
    RestoreMatch match =
        match_restore_world(*worlds_data(), listed_snapshot(root, folder_name), folder_name, made_from);
    Json worlds = Json::array();
    for (const auto& world : match.candidates) worlds.push_back(world.display_name);
    return Json{{"world", match.world ? Json(match.world->display_name) : Json(nullptr)},
                {"worlds", worlds},
                {"gone", match.gone.empty() ? Json(nullptr) : Json(utf8_of(match.gone))}};
}

void Api::restore_as_new_world(const std::string& folder_name) {
    start_restore(folder_name, true, FailedCheck::refuse);
}

void Api::restore_anyway(const std::string& folder_name, bool as_new_world) {
    start_restore(folder_name, as_new_world, FailedCheck::restore_anyway);
}

// The shared path of the restore calls. A restore over the existing world leaves the search for it
// to the job; a restore as a new world first needs a root to put it in. failed is handed on and
// decides what a failed check of the snapshot leads to.
void Api::start_restore(const std::string& folder_name, bool as_new_world, FailedCheck failed) {
    if (!as_new_world) {
        start_job(job_kind::RESTORE, folder_name, RESTORE_FAILURE_PREFIX,
                  [folder_name, failed](const JobContext& job) { return run_restore_job(job, folder_name, failed); });
        return;
    }
    fs::path made_from =
        recorded_world_folder(settings_.get_active_backup_dir(), settings_.locations().config_dir, folder_name);
    // The roots are copied when the job is requested, and mutable lets the job add to its copy.
    // With a snapshot made from /a/worlds/x and the roots /b and /c, it tries /a/worlds, /b and /c
    // in that order.
    start_job(job_kind::RESTORE, folder_name, RESTORE_FAILURE_PREFIX,
              [folder_name, made_from, failed, roots = searched_roots()](const JobContext& job) mutable {
                  // Beside the world it was made from when that folder's root is still there, else in the first
                  // root found.
                  if (!made_from.empty()) roots.insert(roots.begin(), made_from.parent_path());
                  // Stays empty when none of the roots is an existing folder outside a world, and
                  // is handed to the job like that.
                  fs::path world_root;
                  for (const auto& root : roots) {
                      std::error_code error;
                      // A world folder the user added is no place for another world.
                      if (fs::is_directory(root, error) && !holds_world(root)) {
                          world_root = root;
                          break;
                      }
                  }
                  return run_restore_as_new_world_job(job, folder_name, world_root, failed);
              });
}

Json Api::delete_snapshot(const std::string& folder_name, bool for_good) {
    Deleted deleted = snapshot_changes_.remove(folder_name, for_good);
    // Tells three outcomes apart with two flags: moved to the trash gives true and true, removed
    // for good gives true and false, and kept because there is no trash gives false and false.
    return Json{{"deleted", deleted != Deleted::kept_no_trash}, {"trash", deleted == Deleted::to_trash}};
}

void Api::open_snapshot_folder(const std::string& folder_name) {
    open_or_say(listed_snapshot(settings_.get_active_backup_dir(), folder_name));
}

Json Api::get_program_info() const {
    auto installed = installed_game(services_.game_versions);
    return Json{{"version", PRODUCT_VERSION},
                {"gateway", !services_.gateway_url.empty()},
                {"tray", tray_shown()},
                {"game_version", installed ? Json(installed->text()) : Json()}};
}

// The roots come from the settings as they are now, the worlds from the last published scan. A
// folder added a moment ago can thus be listed before its worlds are, until scan_worlds runs.
Json Api::get_world_details() {
    Json roots = Json::array();
    for (const auto& root : searched_roots()) roots.push_back(utf8_of(root));
    Json worlds = Json::array();
    auto installed = installed_game(services_.game_versions);
    for (const auto& [name, folder] : worlds_data()->entries()) {
        Json world{{"name", name}, {"folder", folder}, {"snapshot_name", world_name_part(name)}};
        add_game_version(world, saved_with(path_from_utf8(folder)), installed);
        worlds.push_back(std::move(world));
    }
    Json added = Json::array();
    for (const auto& folder : added_world_folders(settings_.load_config())) added.push_back(utf8_of(folder));
    return Json{{"roots", std::move(roots)}, {"added", std::move(added)}, {"worlds", std::move(worlds)}};
}

namespace {

// A folder as the settings keep it: whole, so that it means the same folder to every program.
std::string whole_folder(const std::string& folder) {
    std::error_code error;
    // A relative path is completed from the current folder: with /home/u as that folder, "a/../b"
    // is kept as "/home/u/b". If that fails, the path is normalised as given.
    fs::path path = fs::absolute(path_from_utf8(folder), error);
    return utf8_of((error ? path_from_utf8(folder) : path).lexically_normal());
}

}  // namespace

std::string Api::add_world_folder(const std::string& folder) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(path_from_utf8(folder), error)) {
        throw std::invalid_argument("not a folder: " + folder);
    }
    const std::string stored = whole_folder(folder);
    const std::string key = "world_folders";
    settings_.update_or_throw([&](Json& record) {
        Json listed = setting_in(record, key);
        if (!listed.is_array()) listed = Json::array();
        // The comparison uses the stored form, so two spellings of one path that become the same
        // text give a single entry. A setting that is not an array was replaced by an empty list
        // just before.
        if (std::find(listed.begin(), listed.end(), Json(stored)) == listed.end()) listed.push_back(stored);
        record[key] = std::move(listed);
    });
    return stored;
}

bool Api::remove_world_folder(const std::string& folder) {
    const std::string key = "world_folders";
    bool removed = false;
    settings_.update_or_throw([&](Json& record) {
        Json listed = setting_in(record, key);
        if (!listed.is_array()) return;
        Json kept = Json::array();
        for (const Json& each : listed) {
            // Matches the text as given or its whole form, so an entry written by hand in another
            // form can still be removed by repeating it exactly. Repeated entries go together, and
            // the folder need not exist any more.
            bool same = each == Json(folder) || (each.is_string() && each.get<std::string>() == whole_folder(folder));
            if (same) {
                removed = true;
            } else {
                kept.push_back(each);
            }
        }
        if (removed) record[key] = std::move(kept);
    });
    return removed;
}

std::optional<std::string> Api::pick_world_folder() {
    auto window = this->window();
    if (!window) return std::nullopt;
    auto chosen = window->pick_folder({});  // at home: a world folder is anywhere
    if (!chosen || chosen->empty() || chosen->front().empty()) return std::nullopt;
    // Unlike select_custom_path, this lets exceptions through: a choice that is no folder, or
    // settings that cannot be written, reach the caller.
    return add_world_folder(chosen->front());
}

std::string Api::reset_backup_dir() {
    settings_.update([](Json& record) { record["custom_path"] = ""; });
    watch_backup_root();
    // Asked only after the choice has been cleared, so the caller is given the folder that is used
    // from now on.
    return get_active_backup_dir();
}

// Runs on the calling thread and returns the verdict directly, in contrast to verify_fully, which
// starts a job and reports through status_.
Json Api::verify_snapshot(const std::string& folder_name) {
    SnapshotPlace place{settings_.get_active_backup_dir(), settings_.locations().config_dir, folder_name};
    WorldCheck check = check_snapshot(place, job_locks_, *services_.clock, stop_.get_token());
    return Json{{"whole", check.whole}, {"reason", check.reason}};
}

void Api::verify_fully(const std::optional<std::string>& folder_name) {
    // Tested before the job starts, so a wrong name is refused to the caller instead of appearing
    // as a failed job. Without a name the test is left out and the job's subject is empty.
    if (folder_name) listed_snapshot(settings_.get_active_backup_dir(), *folder_name);  // throws for any other name
    start_job(job_kind::VERIFY, folder_name.value_or(""), VERIFY_FAILURE_PREFIX,
              [folder_name](const JobContext& job) { return run_full_check_job(job, folder_name); });
}

void Api::export_mcworld(const std::string& folder_name) {
    start_job(job_kind::EXPORT_SNAPSHOT, folder_name, EXPORT_FAILURE_PREFIX,
              [folder_name](const JobContext& job) { return run_export_job(job, folder_name); });
}

void Api::trigger_backup(const std::string& world_name, const std::string& channel_id) {
    start_backup(world_name, channel_id, false);
}

// Joins two independent findings. missing and line describe the folder as it is at this moment;
// unseen is the line an Auto-Pilot backup left behind, and it stays until backup_warning_seen even
// if the folder has come back.
Json Api::get_backup_folder_warning() {
    BackupDir dir = settings_.resolve_backup_dir();
    Json warning{{"missing", nullptr}, {"line", nullptr}, {"unseen", nullptr}};
    if (!dir.missing_choice.empty()) {
        warning["missing"] = utf8_of(dir.missing_choice);
        warning["line"] = "The chosen backup folder " + utf8_of(dir.missing_choice) + " is missing; snapshots go to " +
                          utf8_of(dir.path) + " until it is back.";
    }
    std::lock_guard lock(warning_mutex_);
    if (!unseen_fallback_.empty()) warning["unseen"] = unseen_fallback_;
    return warning;
}

void Api::backup_warning_seen() {
    std::lock_guard lock(warning_mutex_);
    unseen_fallback_.clear();
}

void Api::start_backup(const std::string& world_name, const std::string& channel_id, bool by_auto_pilot) {
    if (world_name.empty() || !worlds_data()->contains(world_name)) {
        // The start and the end are told although no job runs, so the page sees a complete,
        // refused job and does not wait for an end. An empty name arrives here when Auto-Pilot or
        // a manual backup no longer finds its folder.
        status_.job_started(job_kind::BACKUP, world_name);
        status_.push_status("Error: World not found. Reselect it.", token::DANGER);
        status_.job_ended(job_kind::BACKUP, world_name, JobOutcome::refused);
        return;
    }
    try {
        start_job(job_kind::BACKUP, world_name, BACKUP_FAILURE_PREFIX,
                  [this, world_name, channel_id, by_auto_pilot](const JobContext& job) {
                      // Nobody watched an Auto-Pilot backup: the page keeps its fallback until seen.
                      auto fell_back = [this](const std::string& line) {
                          std::lock_guard lock(warning_mutex_);
                          // Written on a worker and read by get_backup_folder_warning, hence the
                          // lock. A later fallback replaces the earlier line, so the page shows
                          // the latest one.
                          unseen_fallback_ = line;
                      };
                      JobOutcome outcome = by_auto_pilot ? run_backup_job(job, world_name, channel_id, fell_back)
                                                         : run_backup_job(job, world_name, channel_id);
                      // What it queued for the off-site targets goes now, as a job of its own.
                      if (outcome == JobOutcome::succeeded) send_waiting_copies();
                      return outcome;
                  });
    } catch (const std::system_error&) {
        // The page has heard how it ended; Auto-Pilot, which asks from its loop, goes on.
    }
}

void Api::trigger_manual_backup() {
    Json record = settings_.load_config();
    // A key that is missing or holds something other than a string gives an empty text, which the
    // steps below treat as not set.
    auto text = [&record](const char* key) {
        auto value = record.find(key);
        return value != record.end() && value->is_string() ? value->get<std::string>() : std::string();
    };
    std::string world_name = text("target_world");
    std::string channel_id = text("channel_id");
    std::string folder = text(std::string(TARGET_WORLD_FOLDER_KEY).c_str());
    if (!folder.empty()) {
        // The world chosen is the one in that folder, whatever it is called now; none when it is gone.
        if (!world_in_folder(folder)) scan_worlds();
        // The folder decides and the stored name is dropped: if the world in /w/a was renamed from
        // "Old" to "New", the backup is of "New". If the folder is not found even after the new
        // scan, the name becomes empty and start_backup refuses it.
        world_name = world_in_folder(folder).value_or("");
    } else if (!world_name.empty() && !worlds_data()->contains(world_name)) {
        scan_worlds();
    }
    // As the page's own control: a second request while that world's job runs starts nothing.
    if (!world_name.empty() && job_locks_.is_held(world_name_part(world_name))) return;
    trigger_backup(world_name, channel_id);
}

void Api::trigger_restore(const std::string& folder_name) { start_restore(folder_name, false, FailedCheck::refuse); }

bool Api::_is_minecraft_running() {
    // Throws instead of answering false, because a job would take false to mean that the game is
    // closed.
    if (!services_.game_probe) throw std::runtime_error("the running processes cannot be listed here");
    return services_.game_probe();
}

void Api::toggle_auto_pilot(bool state, const std::string& world_name, const std::string& channel_id) {
    if (!state) {
        // The loop's wait between cycles ends now, so it finds itself disarmed at once.
        auto_pilot_.disarm();
        push_status(std::string(AUTO_PILOT_DISABLED_LINE), std::string(token::TEXT_MUTED));
        return;
    }
    // A loop still alive from an earlier arming ends at its next cycle without counting.
    AutoPilotSwitch::Arming arming = auto_pilot_.arm();
    push_status(std::string(AUTO_PILOT_ARMED_LINE), std::string(token::WARNING));
    // Armed for a world folder: a later scan may give its name to another world, or another name to it.
    std::optional<std::string> folder = worlds_data()->find(world_name);
    // Started directly on a worker and not through start_job: the loop itself is no job and
    // reports no start or end. The backups it asks for are jobs and do so on their own.
    workers_.start(
        [this, arming, world_name, folder, channel_id] { run_auto_pilot(arming, world_name, folder, channel_id); });
}

void Api::run_auto_pilot(const AutoPilotSwitch::Arming& arming, const std::string& world_name,
                         const std::optional<std::string>& folder, const std::string& channel_id) {
    auto backup = [this, world_name, folder, channel_id] {
        // Looked up anew for each backup, so a world renamed since the arming is still found by
        // its folder in the latest scan. If no world is listed there, the empty name makes
        // start_backup refuse, and the loop goes on. The name is used only when no folder was
        // known at arming.
        start_backup(folder ? world_in_folder(*folder).value_or("") : world_name, channel_id, true);
    };
    AutoPilotControls controls{
        .still_armed = [this, number = arming.number] { return auto_pilot_.in_force(number); },
        .request_backup = backup,
        .disarmed = arming.ended,
    };
    try {
        // This context comes straight from job_context, without the progress and detail functions
        // that start_job adds for its own jobs.
        run_auto_pilot_loop(job_context(), controls);
    } catch (...) {
        // The loop ends quietly: no status line, and Auto-Pilot stays armed.
    }
}

}  // namespace quarn
