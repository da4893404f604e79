#pragma once
// The off-site targets of the settings record: where copies of the snapshots are kept away from
// this disk. A target is an rclone remote ("rclone:NAME:path", the user's own rclone configuration)
// or a folder (a mounted share, a USB drive, a second disk), each with its own retention.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quarn {

// The settings key of the list: [{"target": "rclone:NAME:path" or a folder path, "keep": N}, ...].
inline constexpr std::string_view OFFSITE_TARGETS_KEY = "offsite_targets";
// The settings key of rclone's path, when it is not the one on the PATH.
inline constexpr std::string_view RCLONE_PATH_KEY = "rclone_path";
inline constexpr std::string_view RCLONE_PREFIX = "rclone:";
// How many snapshots of each world a target keeps when nothing else is said.
inline constexpr int DEFAULT_OFFSITE_KEEP = 5;

// A text that names no target; what() says why.
class BadTarget : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct OffsiteTarget {
    std::string address;  // as the settings hold it: the target's name everywhere (queue, page, quarn)
    bool remote = false;
    // An rclone remote's name as rclone's configuration gives it, or ":local:"-style, with its
    // colon; and the path on it. A folder target's path is in `folder`.
    std::string remote_name;
    std::string remote_path;
    std::filesystem::path folder;
    int keep = DEFAULT_OFFSITE_KEEP;  // newest snapshots per world kept there (at least 1)

    // What rclone is told for a path below the target: "NAME:path/below".
    std::string rclone_path(std::string_view below = {}) const;
};

// Reads a target's text. A remote's name must be one that rclone's configuration can hold
// (letters, digits, " _-.+@", not beginning with "-" or a blank), so that no text of the user's
// becomes one of rclone's options; a ":backend:" name is taken for an rclone backend made on the
// fly. A folder must be an absolute path. Throws BadTarget.
OffsiteTarget parse_target(const std::string& address, int keep = DEFAULT_OFFSITE_KEEP);

// The targets the record lists, in its order; entries that name no target are passed over.
std::vector<OffsiteTarget> offsite_targets(const Json& record);

// Adds or replaces (same address) a target in the record; removes one, false when it was not there.
void add_target(Json& record, const OffsiteTarget& target);
bool remove_target(Json& record, const std::string& address);

// The target that the record lists under this text; throws BadTarget naming the ones it has.
OffsiteTarget listed_target(const Json& record, const std::string& address);

}  // namespace quarn
