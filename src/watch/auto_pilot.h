#pragma once
// One Auto-Pilot loop: watches for the game, counts each play session in the settings record and,
// after a session that is long enough (or after every one, as the user chooses), asks for a snapshot.
#include <functional>
#include <stop_token>
#include <string_view>

#include "core/job_context.h"

namespace quarn {

inline constexpr double AUTO_PILOT_CYCLE_SEC = 5;  // between two probes
inline constexpr double CLOSE_CONFIRM_SEC = 2;     // a missed game is probed once more after this
inline constexpr double SAVE_FLUSH_SEC = 5;        // lets the game finish writing before the snapshot
inline constexpr double SHORT_SESSION_SEC = 300;   // shorter sessions take no snapshot when ignored

inline constexpr std::string_view AUTO_PILOT_ARMED_LINE = "Auto-Pilot Armed. Scanning memory hooks...";
inline constexpr std::string_view AUTO_PILOT_DISABLED_LINE = "Auto-Pilot Disabled. System Ready.";

// What only the loop has: the world and channel fixed at arming live inside request_backup.
struct AutoPilotControls {
    std::function<bool()> still_armed;     // read once per cycle, before the probe
    std::function<void()> request_backup;  // returns once the backup job started or was refused
    // Asked when this arming ends (disarmed, armed anew, or the program ending): it cuts the wait
    // between cycles. A close sequence under way runs to its end unless the job's own stop is asked.
    std::stop_token disarmed;
};

// Runs cycles until still_armed() answers false or a wait is stopped; a stopped loop ends quietly
// and asks for no snapshot. Failures it does not handle (the probe, a play time that is not a
// number, a settings folder that cannot be made, a backup worker that cannot start) leave it as
// exceptions; the caller ends the loop quietly on them.
void run_auto_pilot_loop(const JobContext& job, const AutoPilotControls& controls);

// Adds one session to `analytics_playtime_sec` (missing counts as 0). Throws std::runtime_error
// when the stored total is not a number.
void add_play_time(Json& record, double seconds);

// `ignore_launches` as a condition: missing counts as true.
bool ignores_short_sessions(const Json& record);

}  // namespace quarn
