#pragma once
// One line of a dedicated server's console as the server meant it: without the timestamp and
// log-level prefixes that its logging, or a log collector in between, puts before the text.
#include <string>
#include <string_view>

namespace quarn {

// The text of a console line: a trailing CR dropped, then every leading "[...]" that holds a
// timestamp or a log level ("[2027-01-02 06:15:00:123 INFO] ", "[INFO] "), and "NO LOG FILE! - ",
// taken off together with the blanks after them. Any other line is given back as it is.
std::string console_text(std::string_view line);

// True when `line`, as the console printed it, begins with such a prefix: a line the server began
// itself, never the rest of a line that the console wrapped.
bool has_log_prefix(std::string_view line);

}  // namespace quarn
