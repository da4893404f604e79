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
