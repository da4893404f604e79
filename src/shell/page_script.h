#pragma once
// The script text that the dashboard page runs for each event, written once for every web view.
#include <string>
#include <string_view>

#include "core/page_events.h"

namespace quarn {

// A JSON string literal that is also safe inside script text (U+2028/U+2029 escaped).
std::string script_string_literal(std::string_view text);

// updateUIStatus("<message>", "var(<token>)")
std::string status_script(std::string_view message, std::string_view color_token);

// jobStarted("<kind>", "<subject>")
std::string job_started_script(std::string_view kind, std::string_view subject);

// jobEnded("<kind>", "<subject>", "succeeded" | "failed" | "refused", "<detail>")
std::string job_ended_script(std::string_view kind, std::string_view subject, JobOutcome outcome,
                             std::string_view detail);

// jobProgress("<kind>", "<subject>", {"bytes_done": ..., "bytes_total": ..., "files_done": ..., "files_total": ...})
std::string progress_script(std::string_view kind, std::string_view subject, const JobProgress& figures);

// "<name>()"
std::string page_call_script(std::string_view function_name);

// What the page asks of the window itself when it is pressed on its title area.
inline constexpr const char* DRAG_REQUEST = "start_window_drag";

// The bridge object's method names, as a JSON array: every operation the page may call, then the
// drag request.
std::string bridge_method_names();

}  // namespace quarn
