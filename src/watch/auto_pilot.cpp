#include "watch/auto_pilot.h"

#include <stdexcept>

#include "core/settings_table.h"

namespace quarn {

namespace {

constexpr std::string_view DETECTED_LINE = "Minecraft Detected! Session active...";
constexpr std::string_view SKIPPED_LINE = "Session under 5 mins. Backup skipped. System Ready.";
constexpr std::string_view CLOSED_LINE = "Game closed! Letting world save flush (5s)...";

// A JSON value taken as a condition: null, false, 0, "" and empty containers are false.
bool truthy(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.empty();
}

// Counts the session that has just ended, then snapshots it when due. False when the flush wait
// was stopped: the program is ending, and no snapshot is asked for.
bool close_session(const JobContext& job, const AutoPilotControls& controls, double play_time_sec) {
    bool ignore_short = true;
    job.settings.update(
        [&](Json& record) {
            add_play_time(record, play_time_sec);
            ignore_short = ignores_short_sessions(record);
        },
        job.stop);
    job.events.play_time_counted();
    if (ignore_short && play_time_sec < SHORT_SESSION_SEC) {
        job.events.push_status(SKIPPED_LINE, token::TEXT_MUTED);
        return true;
    }
    job.events.push_status(CLOSED_LINE, token::SUCCESS);
    if (!job.clock.sleep_for(SAVE_FLUSH_SEC, job.stop)) return false;
    controls.request_backup();
    return true;
}

}  // namespace

void add_play_time(Json& record, double seconds) {
    double total = 0;
    auto stored = record.find("analytics_playtime_sec");
    if (stored != record.end()) {
        // A boolean counts as 0 or 1; text, null, lists and objects are not a total.
        if (stored->is_boolean()) {
            total = stored->get<bool>() ? 1 : 0;
        } else if (stored->is_number()) {
            total = stored->get<double>();
        } else {
            throw std::runtime_error("analytics_playtime_sec is not a number");
        }
    }
    record["analytics_playtime_sec"] = total + seconds;
}

bool ignores_short_sessions(const Json& record) {
    auto stored = record.find("ignore_launches");
    return stored == record.end() ? setting_default("ignore_launches").get<bool>() : truthy(*stored);
}

void run_auto_pilot_loop(const JobContext& job, const AutoPilotControls& controls) {
    bool was_running = false;
    double session_start = 0;
    while (controls.still_armed()) {
        bool running = job.game_running();
        if (running && !was_running) {
            was_running = true;
            session_start = job.clock.now_seconds();
            job.events.push_status(DETECTED_LINE, token::ACCENT_PRIMARY);
        } else if (!running && was_running) {
            // Disarming does not cut the close sequence short; only the program's end does.
            if (!job.clock.sleep_for(CLOSE_CONFIRM_SEC, job.stop)) return;
            // Back within the confirmation: the same session goes on, and the next cycle starts at once.
            if (job.game_running()) continue;
            was_running = false;
            if (!close_session(job, controls, job.clock.now_seconds() - session_start)) return;
        }
        if (!job.clock.sleep_for(AUTO_PILOT_CYCLE_SEC, controls.disarmed)) return;
    }
}

}  // namespace quarn
