#include "shell/start_notice.h"

#include "app/api.h"

namespace quarn {

void tell_start_problem_once(Api& api, std::string_view kind, const std::string& text) {
    try {
        const Json record = api.settings().load_config();
        auto told = record.find(START_NOTICE_KEY);
        if (told != record.end() && told->is_string() && told->get<std::string>() == kind) return;
        show_start_notice(text);
        api.settings().update([kind](Json& changed) { changed[START_NOTICE_KEY] = std::string(kind); });
    } catch (const std::exception&) {
        // Not remembered: the user is told again at the next start.
    }
}

}  // namespace quarn
