#pragma once
// What the page receives from the jobs, spelt out once for every test that expects it: each
// status line with its colour, and the page's functions the jobs call.
#include <string>

#include "support/fakes.h"

namespace quarn::test {

// The page's own functions.
inline const PageEvent REFRESH_ARCHIVES = call_event("refreshArchivesUI");
inline const PageEvent LOAD_ANALYTICS = call_event("loadAnalyticsUI");
inline const PageEvent RESET_ACTIONS = call_event("resetActions");

// Backups.
inline const PageEvent BACKUP_STARTED = status_event("Direct Snapshot Engine Active...", "--warning");
// Saved where nothing leaves the machine (no gateway told, no off-site target), and where something does.
inline const PageEvent BACKUP_SAVED = status_event("Snapshot Saved!", "--success");
inline const PageEvent BACKUP_SYNCED = status_event("Snapshot Saved & Synced!", "--success");
// What a backup that left nothing off the machine says below its line, after what it removed.
inline std::string saved_here_detail(const std::string& removed = "") {
    return removed + (removed.empty() ? "" : " ") +
           "This snapshot is only on this computer: add an off-site copy in the settings (Off-site copy), or with "
           "'quarn remote add TARGET'.";
}
inline const PageEvent BACKUP_STOPPED = status_event("Error: Stopped before the snapshot was made.", "--danger");
inline const PageEvent FILES_HELD = status_event("Error: Minecraft refused to release files.", "--danger");
inline const PageEvent WORLD_NOT_FOUND = status_event("Error: World not found. Reselect it.", "--danger");

// Any job that finds another job on its world.
inline const PageEvent WAITING_FOR_JOB = status_event("Waiting for another job on this world to end...", "--warning");

// Restores.
inline const PageEvent RESTORE_STARTED = status_event("Initializing Time Machine... Please wait.", "--warning");
inline const PageEvent RESTORED = status_event("Rollback Succeeded! Launch Minecraft.", "--success");
inline const PageEvent GAME_STILL_RUNNING =
    status_event("Error: Close Minecraft entirely before restoring!", "--danger");
inline const PageEvent NO_MATCHING_WORLD =
    status_event("Error: Cannot match snapshot to a current world folder.", "--danger");
inline PageEvent system_error(const std::string& text) { return status_event("System Error: " + text, "--danger"); }

// Exports.
inline const PageEvent EXPORT_STARTED = status_event("Compiling .mcworld file... Please wait.", "--warning");
inline const PageEvent EXPORTED = status_event(".mcworld successfully exported to backup folder!", "--success");
inline PageEvent export_error(const std::string& text) { return status_event("Export Error: " + text, "--danger"); }

// Auto-Pilot.
inline const PageEvent AUTO_PILOT_ARMED = status_event("Auto-Pilot Armed. Scanning memory hooks...", "--warning");
inline const PageEvent AUTO_PILOT_DISABLED = status_event("Auto-Pilot Disabled. System Ready.", "--text-muted");
inline const PageEvent GAME_DETECTED = status_event("Minecraft Detected! Session active...", "--accent-primary");
inline const PageEvent SESSION_SKIPPED =
    status_event("Session under 5 mins. Backup skipped. System Ready.", "--text-muted");
inline const PageEvent GAME_CLOSED = status_event("Game closed! Letting world save flush (5s)...", "--success");

}  // namespace quarn::test
