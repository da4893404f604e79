/*
 * Turns the settings' list of off-site targets into checked values and edits that list in place.
 * parse_target tells a remote from a folder by its prefix and throws BadTarget for what is
 * neither. offsite_targets reads the list through it, leaving out what it refuses, and
 * listed_target searches that result. add_target and remove_target work on the raw JSON instead
 * and match entries by the exact address.
 */
#include "offsite/offsite_target.h"

#include <algorithm>

#include "platform/utf8_path.h"

namespace quarn {

namespace {

bool takes_name_character(char c) {
    // Only ASCII passes: a UTF-8 letter such as "ü" is made of bytes outside these ranges, so a
    // name with one is refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" _-.+@").find(c) != std::string_view::npos;
}

void check_remote_name(std::string_view name, const std::string& address) {
    // One leading colon marks a backend made on the fly and is set aside: ":local" is checked as
    // "local", while ":" alone leaves nothing and is refused.
    std::string_view bare = name.starts_with(':') ? name.substr(1) : name;
    bool fits = !bare.empty() && bare.front() != '-' && bare.front() != ' ' && bare.back() != ' ' &&
                std::all_of(bare.begin(), bare.end(), takes_name_character);
    if (!fits) {
        throw BadTarget("'" + address +
                        "' names no rclone remote: a remote's name takes letters, digits and \" _-.+@\" and does not "
                        "begin with '-' ('rclone listremotes' lists yours)");
    }
}

}  // namespace

std::string OffsiteTarget::rclone_path(std::string_view below) const {
    std::string path = remote_name + ":" + remote_path;
    if (!below.empty()) {
        // With the path "backup", "a" gives "NAME:backup/a"; with an empty path it gives "NAME:a",
        // as a slash there could mean the remote's root.
        if (!remote_path.empty() && remote_path.back() != '/') path += "/";
        path += below;
    }
    return path;
}

OffsiteTarget parse_target(const std::string& address, int keep) {
    OffsiteTarget target;
    target.address = address;
    target.keep = std::max(1, keep);
    if (address.starts_with(RCLONE_PREFIX)) {
        std::string rest = address.substr(RCLONE_PREFIX.size());
        // ":local:/path" names a backend made on the fly; its name ends at the second colon.
        std::size_t colon = rest.find(':', rest.starts_with(':') ? 1 : 0);
        if (colon == std::string::npos) {
            throw BadTarget("'" + address + "' needs a remote and a path: rclone:NAME:path (the path may be empty)");
        }
        target.remote = true;
        // "nas:a:b" splits at its first colon into "nas" and "a:b"; rclone_path puts the colon
        // back.
        target.remote_name = rest.substr(0, colon);
        target.remote_path = rest.substr(colon + 1);
        check_remote_name(target.remote_name, address);
        if (target.remote_path.find('\n') != std::string::npos || target.remote_path.find('\r') != std::string::npos)
            throw BadTarget("'" + address + "': a path on a remote holds no line break");
        return target;
    }
    std::filesystem::path folder = path_from_utf8(address);
    if (address.empty() || !folder.is_absolute()) {
        throw BadTarget("'" + address + "' is neither rclone:NAME:path nor a folder's absolute path");
    }
    // Worked out on the text alone, so the folder need not exist: "/mnt/a/../b" becomes "/mnt/b".
    // The address stays as typed, so two spellings of one folder are two targets.
    target.folder = folder.lexically_normal();
    return target;
}

std::vector<OffsiteTarget> offsite_targets(const Json& record) {
    std::vector<OffsiteTarget> targets;
    if (!record.is_object()) return targets;
    auto list = record.find(std::string(OFFSITE_TARGETS_KEY));
    if (list == record.end() || !list->is_array()) return targets;
    for (const Json& entry : *list) {
        if (!entry.is_object() || !entry.contains("target") || !entry["target"].is_string()) continue;
        int keep = DEFAULT_OFFSITE_KEEP;
        // Clamped while still 64 bits wide, before the cast narrows it: 0 becomes 1, 20000 becomes
        // 10000. A keep that is no integer, such as 2.5, leaves the default.
        if (auto found = entry.find("keep"); found != entry.end() && found->is_number_integer())
            keep = static_cast<int>(std::clamp<std::int64_t>(found->get<std::int64_t>(), 1, 10000));
        try {
            targets.push_back(parse_target(entry["target"].get<std::string>(), keep));
        } catch (const BadTarget&) {
            // Written by hand: passed over, never sent to.
        }
    }
    return targets;
}

void add_target(Json& record, const OffsiteTarget& target) {
    Json& list = record[std::string(OFFSITE_TARGETS_KEY)];
    if (!list.is_array()) list = Json::array();
    Json entry{{"target", target.address}, {"keep", target.keep}};
    for (Json& existing : list) {
        if (existing.is_object() && existing.value("target", Json()) == target.address) {
            // Replaced where it stands, which keeps the list's order; only the first entry with
            // this address is touched.
            existing = std::move(entry);
            return;
        }
    }
    list.push_back(std::move(entry));
}

bool remove_target(Json& record, const std::string& address) {
    auto list = record.find(std::string(OFFSITE_TARGETS_KEY));
    if (list == record.end() || !list->is_array()) return false;
    auto before = list->size();
    Json kept = Json::array();
    for (const Json& entry : *list) {
        // Drops every entry with this address, duplicates too, and keeps those that
        // offsite_targets would pass over.
        if (!(entry.is_object() && entry.value("target", Json()) == address)) kept.push_back(entry);
    }
    *list = std::move(kept);
    return list->size() != before;
}

OffsiteTarget listed_target(const Json& record, const std::string& address) {
    std::string names;
    for (const OffsiteTarget& target : offsite_targets(record)) {
        if (target.address == address) return target;
        names += (names.empty() ? "" : ", ") + target.address;
    }
    throw BadTarget(
        "no off-site target '" + address + "'" +
        (names.empty() ? std::string("; 'quarn remote add TARGET' adds one") : "; the targets are: " + names));
}

}  // namespace quarn
