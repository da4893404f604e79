#pragma once
// The console conversation of a backup while the server runs: "save hold", then "save query"
// until the server lists the files it is ready to have copied, the copy, then "save resume",
// whatever failed on the way.
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "server/held_files.h"
#include "server/server_console.h"

namespace quarn {

// The server's own answers.
inline constexpr std::string_view SAVING_LINE = "Saving...";
inline constexpr std::string_view NOT_COMPLETED_LINE = "A previous save has not been completed.";
inline constexpr std::string_view ALREADY_RUNNING_LINE = "The command is already running";
inline constexpr std::string_view RESUMED_LINE = "Changes to the level are resumed.";

struct HoldTimings {
    double query_interval = 1;  // seconds between one "save query" and the next
    double query_limit = 60;    // from "save hold" to a whole list, at most; then it fails, resumed
    double settle = 0.5;        // a whole list with no line after it for this long is the answer
    double poll = 0.05;         // how often the console's lines are looked at
    double resume_limit = 10;   // waiting for the server to say it resumed, "save resume" sent again meanwhile
};

// The hold could not give a list of files: the server never listed them in time, went away, or the
// program is ending. Its text says which.
class HoldFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Holds the server's saving, asks until it lists the files of `folder_name` (the world's folder as
// the server names it), runs `copy` with that list, and then sends "save resume" whatever happened
// (a stop included). Gives whether the server said it resumed. Throws HoldFailed, or what `copy`
// threw, after the resume was sent.
bool copy_while_held(ServerConsole& console, Clock& clock, std::stop_token stop, const HoldTimings& timings,
                     const std::string& folder_name, const std::function<void(const std::vector<HeldFile>&)>& copy);

// Sends "save resume" and waits, at most `timings.resume_limit`, for the server to say so; sent
// again every two seconds meanwhile. With `stop` asked it is sent once and not waited for.
bool resume_saving(ServerConsole& console, LineBuffer& lines, Clock& clock, std::stop_token stop,
                   const HoldTimings& timings);

}  // namespace quarn
