/*
 * Prints messages and progress to two streams so that lines from several threads do not mix. A
 * message is written with the mutex held: a standing progress line is wiped first, then the text
 * or, with --json, one event is written and flushed; usage errors alone stay text in both modes.
 * The private helpers take no lock, because the mutex is not recursive and locking it again on the
 * same thread would hang or worse.
 */
#include "cli/output.h"

#include <cmath>

#include "snapshots/catalogue.h"

namespace quarn {

namespace {

constexpr std::string_view RESET = "\x1b[0m";

// The page's colour tokens as terminal colours.
std::string_view escape_for(std::string_view color_token) {
    if (color_token == token::DANGER) return "\x1b[31m";
    if (color_token == token::SUCCESS) return "\x1b[32m";
    if (color_token == token::WARNING) return "\x1b[33m";
    if (color_token == token::ACCENT_PRIMARY) return "\x1b[36m";
    if (color_token == token::TEXT_MUTED) return "\x1b[2m";
    // An unknown token gives an empty view, which status() takes as a sign to print without colour
    // or reset.
    return {};
}

}  // namespace

// Indent -1 keeps the object on one line. The replace handler puts U+FFFD for bytes that are not
// valid UTF-8, where dump() would otherwise throw.
void Output::event(const Json& object) {
    out_ << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out_.flush();
}

// Takes no lock itself, as the two-argument overload it ends in does. With --json a null is still
// printed, as {"result": null}.
void Output::result(const Json& value) {
    if (json_) return result(std::string(), value);
    if (value.is_null()) return;
    if (value.is_string()) return result(value.get<std::string>() + "\n", value);
    result(value.dump(4, ' ', false, Json::error_handler_t::replace) + "\n", value);
}

void Output::result(const std::string& text, const Json& as_json) {
    std::lock_guard lock(mutex_);
    clear_progress();
    if (json_) return event(Json{{"result", as_json}});
    out_ << text;
    out_.flush();
}

void Output::error(const std::string& text) {
    std::lock_guard lock(mutex_);
    clear_progress();
    if (json_) return event(Json{{"error", text}});
    if (terminal_.colour_errors) {
        err_ << escape_for(token::DANGER) << "quarn: " << text << RESET << '\n';
    } else {
        err_ << "quarn: " << text << '\n';
    }
    err_.flush();
}

void Output::status(std::string_view message, std::string_view color_token) {
    std::lock_guard lock(mutex_);
    clear_progress();
    if (json_) return event(Json{{"status", message}, {"color", color_token}});
    std::string_view colour = terminal_.colour_errors ? escape_for(color_token) : std::string_view();
    if (colour.empty()) {
        err_ << message << '\n';
    } else {
        err_ << colour << message << RESET << '\n';
    }
    err_.flush();
}

void Output::detail(std::string_view text) {
    std::lock_guard lock(mutex_);
    clear_progress();
    if (json_) return event(Json{{"detail", text}});
    if (terminal_.colour_errors) {
        err_ << escape_for(token::TEXT_MUTED) << text << RESET << '\n';
    } else {
        err_ << text << '\n';
    }
    err_.flush();
}

void Output::page_call(std::string_view function_name) {
    std::lock_guard lock(mutex_);
    // There is no progress line to wipe here: with --json progress() returns before it draws one.
    if (json_) event(Json{{"page", function_name}});
}

void Output::usage_error(const std::string& reason, const std::string& hint) {
    std::lock_guard lock(mutex_);
    clear_progress();
    err_ << "quarn: " << reason << '\n' << hint;
    err_.flush();
}

void Output::progress(std::string_view kind, std::string_view subject, const JobProgress& figures) {
    std::lock_guard lock(mutex_);
    if (json_) {
        return event(Json{{"progress",
                           {{"kind", kind},
                            {"subject", subject},
                            {"bytes_done", figures.bytes_done},
                            {"bytes_total", figures.bytes_total},
                            {"files_done", figures.files_done},
                            {"files_total", figures.files_total}}}});
    }
    if (!terminal_.progress_line) return;
    // Multiplies before dividing, as 512 / 2048 would be 0 in whole numbers; this way it gives 25.
    // A job with no bytes counts as 100, which avoids dividing by zero.
    std::uintmax_t percent = figures.bytes_total ? figures.bytes_done * 100 / figures.bytes_total : 100;
    std::string left = percent < 100 ? time_left(kind, subject, figures) : std::string();
    // Carriage return and erase to the line's end: the line is drawn again in place.
    err_ << '\r' << percent << "% " << size_text(figures.bytes_done) << " of " << size_text(figures.bytes_total) << ", "
         << figures.files_done << " of " << figures.files_total << " files" << (left.empty() ? "" : ", ") << left
         << "\x1b[K";
    err_.flush();
    progress_shown_ = true;
}

// Averages from the job's first figures on: 20 MB done in 10 s with 80 MB to go is 2 MB a second,
// so "40 s left"; 90 s is rounded up to "2 min left". The caller holds mutex_, since rate_ is
// shared too.
std::string Output::time_left(std::string_view kind, std::string_view subject, const JobProgress& figures) {
    if (!clock_) return {};
    const auto now = clock_->now();
    std::string job = std::string(kind) + '\n' + std::string(subject);
    // A new job, or the same one counting again from fewer bytes, is timed afresh.
    if (rate_.job != job || figures.bytes_done < rate_.bytes_at_start) rate_ = Rate{job, now, figures.bytes_done};
    const double seconds = std::chrono::duration<double>(now - rate_.since).count();
    // Without new bytes the rate would be 0 and the division below meaningless; with more bytes
    // done than the total, the unsigned subtraction would wrap around to a huge number.
    if (seconds < 1 || figures.bytes_done <= rate_.bytes_at_start || figures.bytes_total <= figures.bytes_done)
        return {};
    const double rate = static_cast<double>(figures.bytes_done - rate_.bytes_at_start) / seconds;
    const double left = static_cast<double>(figures.bytes_total - figures.bytes_done) / rate;
    if (left < 60) return std::to_string(std::max(1, static_cast<int>(std::ceil(left)))) + " s left";
    return std::to_string(static_cast<long long>(std::ceil(left / 60))) + " min left";
}

void Output::end_progress() {
    std::lock_guard lock(mutex_);
    // Forgetting the rate lets a second job of the same kind and subject be timed from its own
    // start, even if its first figures are not below the old ones.
    rate_ = Rate{};
    clear_progress();
}

void Output::clear_progress() {
    if (!progress_shown_) return;
    err_ << "\r\x1b[K";
    err_.flush();
    progress_shown_ = false;
}

}  // namespace quarn
