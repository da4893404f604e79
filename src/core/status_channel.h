#pragma once
// The one road from workers to the page: status lines and page calls, through whatever Window
// is attached. Before a window is attached every delivery fails quietly.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/window.h"

namespace quarn {

// The colour tokens of the page.
namespace token {
inline constexpr std::string_view warning = "--warning";
inline constexpr std::string_view success = "--success";
inline constexpr std::string_view danger = "--danger";
inline constexpr std::string_view text_muted = "--text-muted";
inline constexpr std::string_view accent_primary = "--accent-primary";
}  // namespace token

// The script text that shows one status line: updateUIStatus("<message>", "var(<token>)").
std::string status_script(std::string_view message, std::string_view color_var);

// A JSON string literal that is also safe inside script text (U+2028/U+2029 escaped).
std::string script_string_literal(std::string_view text);

class StatusChannel {
public:
    void attach(std::shared_ptr<Window> window);
    std::shared_ptr<Window> window() const;

    // Sends one status line; failures are dropped.
    void push_status(std::string_view message, std::string_view color_var) const;
    // Runs "<name>()" in the page; false when there is no window or the script failed.
    bool page_call(std::string_view function_name) const;
    // Runs arbitrary script; false on failure.
    bool run_script(const std::string& script) const;

private:
    mutable std::mutex window_mutex_;  // guards window_ (attached once, read by every thread)
    std::shared_ptr<Window> window_;
};

}  // namespace quarn
