#include "offsite/target_place.h"

namespace quarn {

Json record_json(const RemoteSnapshot& copy) {
    return Json{{"version", 1},        {"snapshot", copy.name}, {"world_folder", copy.world_folder},
                {"files", copy.files}, {"bytes", copy.bytes},   {"checked", copy.checked},
                {"made", copy.made}};
}

std::optional<RemoteSnapshot> remote_snapshot_from(const Json& record) {
    try {
        if (!record.is_object() || record.at("version").get<int>() < 1) return std::nullopt;
        RemoteSnapshot copy;
        copy.name = record.at("snapshot").get<std::string>();
        copy.world_folder = record.value("world_folder", std::string());
        copy.files = record.value("files", std::uintmax_t{0});
        copy.bytes = record.value("bytes", std::uintmax_t{0});
        copy.checked = record.value("checked", std::string());
        copy.made = record.value("made", 0.0);
        if (copy.name.empty()) return std::nullopt;
        return copy;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> record_owner(std::string_view file_name, std::string_view suffix) {
    if (file_name.size() <= suffix.size() || !file_name.ends_with(suffix)) return std::nullopt;
    return std::string(file_name.substr(0, file_name.size() - suffix.size()));
}

}  // namespace quarn

namespace quarn {

bool plain_entry_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find_first_of("/\\:\n\r") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace quarn

namespace quarn {

namespace {

std::string marker_of(const std::string& name) { return name + std::string(SENDING_SUFFIX); }
std::string record_of(const std::string& name) { return name + std::string(RECORD_SUFFIX); }

}  // namespace

std::vector<RemoteSnapshot> TargetPlace::list() {
    std::vector<std::string> names;
    for (const std::string& file : record_files()) {
        auto owner = record_owner(file, RECORD_SUFFIX);
        if (owner && plain_entry_name(*owner)) names.push_back(*owner);
    }
    std::vector<RemoteSnapshot> copies;
    if (names.empty()) return copies;
    std::set<std::string> wanted(names.begin(), names.end());
    for (const std::string& text : read_records(names)) {
        try {
            auto copy = remote_snapshot_from(parse_json(text));
            // A record names the copy it completes: one that names no record's owner is none of ours.
            if (copy && wanted.erase(copy->name) > 0) copies.push_back(*copy);
        } catch (const JsonError&) {}
    }
    return copies;
}

void TargetPlace::clear_leftovers(const std::set<std::string>& resuming) {
    std::set<std::string> complete;
    std::vector<std::string> marked;
    for (const std::string& file : record_files()) {
        if (auto owner = record_owner(file, RECORD_SUFFIX)) complete.insert(*owner);
        if (auto owner = record_owner(file, SENDING_SUFFIX)) marked.push_back(*owner);
    }
    for (const std::string& name : marked) {
        if (!plain_entry_name(name) || resuming.contains(name)) continue;
        if (!complete.contains(name)) {
            try {
                remove_copy(name);
            } catch (const TargetFailure&) {
                continue;  // the marker stays, so the next push tries again
            }
        }
        remove_record_file(marker_of(name));
    }
}

std::string TargetPlace::send(const std::filesystem::path& local, const std::string& name, const std::string& previous,
                              const ProgressReport& progress) {
    // The marker first: should this be cut short, the next push knows what to finish or clear.
    write_record_file(marker_of(name), "");
    return send_copy(local, name, previous, progress);
}

void TargetPlace::complete(const RemoteSnapshot& copy) {
    // One line: a remote's records are read in one run, a line each.
    write_record_file(record_of(copy.name), record_json(copy).dump() + "\n");
    remove_record_file(marker_of(copy.name));
}

void TargetPlace::remove(const std::string& name) {
    // Marked first: should the removal be cut short, the next push clears the rest.
    write_record_file(marker_of(name), "");
    remove_record_file(record_of(name));
    remove_copy(name);
    remove_record_file(marker_of(name));
}

}  // namespace quarn
