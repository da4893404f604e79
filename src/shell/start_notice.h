#pragma once
// A problem that start-up met and lived with, said to the user without holding anything up.
#include <string>
#include <string_view>

namespace quarn {

class Api;

// The settings record's key that remembers which start-up problem the user was last told of.
inline constexpr const char* START_NOTICE_KEY = "start_notice";

// Says `text` to the user and returns at once: on Windows a message box of its own thread, on
// Linux a line on standard error.
void show_start_notice(const std::string& text);

// Says `text` unless the settings record remembers that the user was told of `kind` already; then
// remembers `kind`. Never fails outward.
void tell_start_problem_once(Api& api, std::string_view kind, const std::string& text);

}  // namespace quarn
