#pragma once
#include <cstddef>
#include <string>

#include "core/json.h"

namespace quarn {

// The catalogue's records as aligned columns under a heading, for a person at a terminal: name,
// size (right-aligned), date, then the pin, "before restore" and the last check where there are.
// With `columns` (a terminal's width) the names are cut with "…" so that each line fits (before
// their timestamps where there is room, and leaving out the dates when names would say too
// little); 0 keeps every name whole. `bold_heading` sets the heading in bold. Where the records
// give it, a column OWN (what each holds alone) follows the size, and a failed check's reason
// ends its row; `disk_use` (get_disk_use's answer) adds what all snapshots take on disk where
// shared files make that less than their sizes added up.
std::string snapshot_table(const Json& records, std::size_t columns = 0, bool bold_heading = false,
                           const Json& disk_use = Json());

// The records for a script: one line per snapshot, no heading and no footer, its fields apart by
// tabs: NAME, SIZE in bytes, OWN bytes, DATE, MARKS ("pinned", "before-restore", both apart by a
// comma, or "-"), CHECK ("passed", "failed: REASON", or "unchecked").
std::string snapshot_lines(const Json& records);

// The records' names, one a line.
std::string snapshot_names(const Json& records);

// The text cut at whole characters to at most `columns` terminal columns, its end replaced by "…"
// when it had to be cut.
std::string fit_to_columns(const std::string& text, std::size_t columns);

}  // namespace quarn
