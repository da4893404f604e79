#pragma once
// The bridge object: every operation the page may call, plus the workers they start.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/auto_pilot_switch.h"
#include "app/followed_folders.h"
#include "app/window.h"
#include "core/clock.h"
#include "core/job_context.h"
#include "core/json.h"
#include "core/locations.h"
#include "core/settings_store.h"
#include "core/workers.h"
#include "core/world_table.h"
#include "platform/folder_watch.h"
#include "platform/http_client.h"
#include "offsite/offsite_jobs.h"
#include "snapshots/restore_job.h"
#include "snapshots/snapshot_changes.h"

namespace quarn {

// Beside `target_world`, the folder of the world it named when it was saved: the page's and the
// tray's choice of world goes by it, so that another world that takes the name is never chosen.
inline constexpr std::string_view TARGET_WORLD_FOLDER_KEY = "target_world_folder";

// What the bridge object needs from the outside world; tests replace any of it.
struct ApiServices {
    Locations locations;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<HttpClient> http;
    std::string gateway_url;           // empty: the build has no gateway
    std::string gateway_ca_file;       // extra trusted root for the gateway (tests)
    std::function<bool()> game_probe;  // true while the game runs
    // Shows a folder in the file manager; false when nothing could open it (no file manager).
    std::function<bool(const std::filesystem::path&)> open_folder;
    FollowedFolders::WatchFolder watch_folder;  // empty: nothing is watched
    // Whether copies that wait for an off-site target are sent again when their pause has passed
    // (the desktop program); a command ends once it has sent what it was asked to.
    bool retry_offsite = false;
    // Where a target is: a folder as it is, a remote through rclone. Empty: the real ones.
    std::function<std::unique_ptr<TargetPlace>(const OffsiteTarget&)> open_target;
    std::function<std::vector<std::string>()> game_versions;  // the installed game's; empty: none known
    // Bytes free for this user on a path's file system, asked before a job writes.
    std::function<std::uintmax_t(const std::filesystem::path&)> free_space = [](const std::filesystem::path& path) {
        return std::filesystem::space(path).available;
    };
    // The log-on registration, told the "start_at_log_on" switch's value whenever another record
    // turns it; empty: no registration is kept (development runs, tests, quarn).
    std::function<void(bool on)> start_at_log_on;

    // The real services: locations from the environment, the system clock, libcurl, /proc, GIO.
    static ApiServices system();
};

class Api {
public:
    Api();
    explicit Api(ApiServices services);
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
    // Disarms Auto-Pilot and waits for every job, so no worker outlives the object.
    ~Api();

    // Window operations.
    void minimize_window();
    void close_window();
    // Settings store and backup root.
    std::string get_active_backup_dir();
    // Shows the backup folder (made first) in the file manager; false, with a status line saying
    // why, when nothing opened it.
    bool open_backup_directory();
    std::optional<std::string> select_custom_path();
    // Status channel.
    void push_status(const std::string& message, const std::string& color_var);
    Json load_config();
    void save_raw_config(const Json& config_dict);
    void save_config(const Json& channel_id, const Json& auto_pilot, const Json& theme, const Json& ignore_launches,
                     const Json& smart_storage, const Json& target_world);
    // Writes the settings of `changes` (key to value), each held to the settings table's rule, and
    // nothing else; throws std::runtime_error with the refusal, writing nothing, when one is refused.
    void set_settings(const Json& changes);
    // Worlds and snapshots.
    std::vector<std::string> scan_worlds();
    // The catalogue, each dated snapshot with why retention keeps it and whether the next backup
    // (of the page's chosen world) would remove it, and each snapshot with the game version it was
    // saved with and whether the installed game is older (as get_world_details gives them).
    Json get_archives_data();
    // The retention rule in force, as the settings give it, and its one line:
    // {"limit", "daily", "weekly", "monthly", "summary", "hint" (the words below the control)}.
    Json get_retention();
    bool rename_archive(const std::string& old_name, const std::string& new_name);
    // rename_archive for a caller that says why: the new folder name, or std::runtime_error with
    // the reason nothing was renamed.
    std::string rename_snapshot_folder(const std::string& old_name, const std::string& new_name);
    // The folder name a rename would give, before anything is renamed: {"name": text, "reason": ""},
    // or {"name": null, "reason": why no folder can have that name}.
    Json preview_rename(const std::string& old_name, const std::string& new_name) const;
    // The snapshot folder of the backup root that the catalogue lists under this name; nothing for
    // any other name (a path, a crash-recovery or staging folder, a file, a link, nothing there).
    std::optional<std::filesystem::path> snapshot_folder(const std::string& folder_name);
    // The program's version, whether this build sends snapshot notices, whether a tray keeps the
    // program within reach while the window is closed, and the installed game's newest version:
    // {"version", "gateway", "tray", "game_version" (null: unknown)}.
    Json get_program_info() const;
    // The folders searched for worlds, those of them the user added, and each listed world's folder:
    // {"roots": [path, ...], "added": [path, ...],
    //  "worlds": [{"name", "folder", "snapshot_name", "game_version", "newer_than_game"}, ...]}:
    // snapshot_name is what the world's snapshot folders are named before their time; the version
    // its level.dat was last opened with (null: unknown), and whether the installed game is older
    // than that.
    Json get_world_details();
    // Forgets a chosen backup folder; returns the default one, now active.
    std::string reset_backup_dir();
    // The folders the user added to those searched for worlds (the `world_folders` setting): a
    // root of worlds, or one world. Adding stores the folder whole and once, and throws
    // std::invalid_argument when it is no folder; removing takes it as added (or as the same path
    // made whole) and says whether it was there.
    std::string add_world_folder(const std::string& folder);
    bool remove_world_folder(const std::string& folder);
    // The folder dialog, then add_world_folder: the folder added, or nothing when none was chosen.
    std::optional<std::string> pick_world_folder();
    // Whether a snapshot is a world the game can load: {"whole": bool, "reason": text}, noted in the
    // store so that the list shows it. Throws when the name is no snapshot folder of the backup root.
    Json verify_snapshot(const std::string& folder_name);
    // Starts the full check of one snapshot (every byte of every file), or of every snapshot when
    // `folder_name` is nothing; each result is told as the job goes and noted in the store.
    void verify_fully(const std::optional<std::string>& folder_name);
    // What all snapshots of the backup root take on disk, each file counted once: {"size", "snapshots"}.
    Json get_disk_use();
    void export_mcworld(const std::string& folder_name);
    void trigger_backup(const std::string& world_name, const std::string& channel_id);
    // Whether the snapshots go to the default folder because the chosen one is missing, and the
    // line of an Auto-Pilot backup that went there which the page has not shown as seen:
    // {"missing": the chosen folder or null, "line": what the folder card says of it or null,
    //  "unseen": that backup's line or null}.
    Json get_backup_folder_warning();
    // The page showed the unseen line and the user took note of it.
    void backup_warning_seen();
    // The tray's manual backup, as the page's own control asks for it: of the world the page chose
    // last, with the saved channel id. The worlds are scanned first when no scan has listed that
    // world (the page may never have run); nothing starts while a job of that world runs.
    void trigger_manual_backup();
    void trigger_restore(const std::string& folder_name);
    // Game watch.
    bool _is_minecraft_running();
    void toggle_auto_pilot(bool state, const std::string& world_name, const std::string& channel_id);
    // Snapshots kept forever: retention neither counts nor removes a pinned one. Throws when the
    // name is no snapshot folder of the backup root.
    void pin_snapshot(const std::string& folder_name);
    void unpin_snapshot(const std::string& folder_name);
    // The world a restore of this snapshot would replace: {"world": display name or null,
    // "worlds": the display names it fits when they cannot be told apart}.
    Json find_restore_world(const std::string& folder_name);
    // Starts a restore of a snapshot that belongs to no world into a new world folder.
    void restore_as_new_world(const std::string& folder_name);
    // A restore (into its world, or as a new world) of a snapshot that failed its check, once the
    // user has seen why; every other restore refuses such a snapshot.
    void restore_anyway(const std::string& folder_name, bool as_new_world);
    // Deletes a snapshot to the trash, or for good when there is none and `for_good` allows it:
    // {"deleted": bool, "trash": bool}. Throws when it is no snapshot folder, a job works on its
    // world, or the deletion failed.
    Json delete_snapshot(const std::string& folder_name, bool for_good);
    // Shows a snapshot folder in the file manager; throws when it is no snapshot folder.
    void open_snapshot_folder(const std::string& folder_name);
    // Off-site copies. The targets with their state and what waits, and which snapshots have a
    // checked copy where (offsite_state).
    Json get_offsite_state();
    // Adds a target ("rclone:NAME:path" or a folder's absolute path) keeping `keep` snapshots of
    // each world there, and queues every snapshot of the backup root for it; throws BadTarget.
    Json add_offsite_target(const std::string& target, int keep);
    // Forgets a target; its copies stay where they are. Throws BadTarget when it is not listed.
    void remove_offsite_target(const std::string& target);
    // Sends what waits (or only `snapshot`, queued for it first) to every target.
    void push_offsite(const std::optional<std::string>& snapshot);
    // The whole copies on a target, newest first (remote_snapshots); throws when it cannot be read.
    Json get_remote_snapshots(const std::string& target);
    // Fetches a whole copy into the backup root as a snapshot.
    void pull_snapshot(const std::string& target, const std::string& snapshot);
    // Starts sending what waits and is due, unless a push runs already; the desktop program asks
    // at its start, so that the queue survives restarts.
    void send_waiting_copies();

    // The world table as the last scan published it (never half-written).
    std::shared_ptr<const WorldTable> worlds_data() const;
    void publish_worlds(WorldTable table);

    // The window that shows the page, held without keeping it alive (the window holds this object).
    void attach_window(const std::shared_ptr<Window>& window);
    // Tells the page to reload its list whenever entries of the backup root come or go, half a
    // second after the first change of a burst. Called again, it follows the root as it is now.
    void watch_backup_root();
    // The same for the backup root, the settings file (the page reloads the settings and figures
    // when another program changed them) and the world roots (the page rescans when a world
    // comes, goes or is renamed): what the desktop program watches while it runs.
    void watch_folders();
    // Whether the desktop has a tray that shows the program's icon now; without one, closing the
    // window only minimises it.
    void set_tray_presence(std::function<bool()> present);
    // How the program ends at once, as the tray's "Exit Completely" ends it; the window's Quit
    // (where no tray shows) calls it through quit_program, which does nothing while it is unset.
    void set_quit(std::function<void()> quit);
    void quit_program();
    StatusChannel& status() { return status_; }
    AutoPilotSwitch& auto_pilot() { return auto_pilot_; }
    SettingsStore& settings() { return settings_; }
    Workers& workers() { return workers_; }
    JobLocks& job_locks() { return job_locks_; }
    ApiServices& services() { return services_; }
    // Blocks until every job started so far (and any it started) has ended.
    void wait_for_jobs() { workers_.wait_idle(); }

    // What each job works with, built afresh for it.
    JobContext job_context();

private:
    void start_restore(const std::string& folder_name, bool as_new_world, FailedCheck failed);
    // Notes beside `target_world` the folder of the world it names now (nothing when none is listed).
    void remember_world_folder(const Json& target_world);
    // The display name the last scan gave the world in `folder`; nothing when no listed world is there.
    std::optional<std::string> world_in_folder(const std::string& folder) const;
    // Runs `job` on a worker of its own and tells the receiver how it ended.
    // A job whose thread cannot start fails at once, with `failure_prefix` before the reason.
    void start_job(std::string_view kind, const std::string& subject, std::string_view failure_prefix,
                   std::function<JobOutcome(const JobContext&)> job);
    std::shared_ptr<Window> window() const;
    bool tray_shown() const;  // true unless a tray presence was set and says none
    // How a job tells the gateway about a snapshot; nothing when the build has no gateway.
    std::function<bool(const SnapshotNotice&)> gateway_notice() const;
    // Queues a new snapshot for every off-site target; false with no target.
    bool queue_offsite(const std::string& snapshot_name);
    TargetOpener target_opener();
    // After a push that left copies waiting: one waiter that starts the next push when it is due.
    void wait_for_next_try();

    // The backup job of a world; Auto-Pilot's keeps a fallback to the default folder for the page.
    void start_backup(const std::string& world_name, const std::string& channel_id, bool by_auto_pilot);

    // One loop's life: it runs while its arming is in force; the program's end ends it too.
    // `folder`: the world's folder at arming; its backups go to the world listed there, whatever its name.
    void run_auto_pilot(const AutoPilotSwitch::Arming& arming, const std::string& world_name,
                        const std::optional<std::string>& folder, const std::string& channel_id);
    // Opens a folder in the file manager, or says in a status line that nothing could (false).
    bool open_or_say(const std::filesystem::path& folder);

    ApiServices services_;
    mutable std::mutex window_mutex_;  // guards window_ (attached once, read by every thread)
    std::weak_ptr<Window> window_;
    StatusChannel status_{[this] { return std::shared_ptr<PageEvents>(window()); }};
    SettingsStore settings_;
    mutable std::mutex worlds_mutex_;  // guards worlds_data_ (the pointer; tables are immutable once published)
    std::shared_ptr<const WorldTable> worlds_data_ = std::make_shared<WorldTable>();
    JobLocks job_locks_;  // one job at a time per world, across every process of this settings folder
    AutoPilotSwitch auto_pilot_;
    std::stop_source stop_;          // asked at the end of the object's life: every job's waits end
    mutable std::mutex tray_mutex_;  // guards tray_present_ and quit_
    std::function<bool()> tray_present_;
    std::function<void()> quit_;   // set once at start, before the window exists
    std::mutex warning_mutex_;     // guards unseen_fallback_
    std::string unseen_fallback_;  // the last Auto-Pilot backup's fallback line, until the page has shown it
    // The folders searched for worlds: the game's, then those the settings add.
    std::vector<std::filesystem::path> searched_roots() const;
    // What a burst of changes in the settings folder or a world root tells the page, when anything
    // it shows changed.
    void settings_folder_changed();
    void world_roots_changed();

    std::mutex seen_mutex_;  // guards seen_settings_ and seen_worlds_, what the page was last told of
    Json seen_settings_;
    std::vector<std::pair<std::string, std::string>> seen_worlds_;
    // They tell the page of changes; ended first.
    std::unique_ptr<FollowedFolders> root_watch_;
    std::unique_ptr<FollowedFolders> settings_watch_;
    std::unique_ptr<FollowedFolders> worlds_watch_;
    std::atomic<bool> pushing_{false};           // a push job runs (one at a time)
    std::atomic<bool> push_again_{false};        // something was queued since that push read the queue
    std::atomic<bool> waiting_to_retry_{false};  // a waiter for the next try runs
    SnapshotChanges snapshot_changes_{settings_, job_locks_, stop_.get_token()};  // after what it uses
    Workers workers_;  // last member: its jobs use the others
};

}  // namespace quarn
