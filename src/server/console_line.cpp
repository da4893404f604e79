/*
 * Strips what logging puts before the text of a console line. prefix_length measures one prefix at
 * the start, either the fixed text or a bracket, and console_text cuts such prefixes off until
 * none is left, so they may come in any order and number. A bracket counts only when its words are
 * all times or levels, so "[Server] hi" stays whole.
 */
#include "server/console_line.h"

#include <array>
#include <cctype>

namespace quarn {

namespace {

constexpr std::string_view NO_LOG_FILE = "NO LOG FILE! - ";
constexpr std::array<std::string_view, 7> LEVELS{"INFO", "WARN", "WARNING", "ERROR", "DEBUG", "VERBOSE", "TRACE"};

bool is_level(std::string_view word) {
    for (std::string_view level : LEVELS) {
        if (word.size() != level.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(word[i])) == level[i];
        if (same) return true;
    }
    return false;
}

// A timestamp's word: digits and the marks between them ("2027-01-02", "06:15:00:123", "06:15:00.123").
bool is_time_word(std::string_view word) {
    // At least one digit is asked for, so a word of marks alone, such as "-" or "T", is no time.
    bool digit = false;
    for (char c : word) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else if (c != '-' && c != ':' && c != '.' && c != '/' && c != ',' && c != 'T' && c != 'Z') {
            return false;
        }
    }
    return digit;
}

// "[2027-01-02 06:15:00:123 INFO]", "[INFO]", "[06:15:00]": words that are all times or levels.
bool is_prefix_inside(std::string_view inside) {
    bool any = false;
    std::size_t at = 0;
    while (at < inside.size()) {
        std::size_t end = inside.find(' ', at);
        if (end == std::string_view::npos) end = inside.size();
        std::string_view word = inside.substr(at, end - at);
        if (!word.empty()) {
            if (!is_time_word(word) && !is_level(word)) return false;
            any = true;
        }
        at = end + 1;
    }
    // Still false for "[]" or a bracket of blanks, which therefore stays in the text.
    return any;
}

// The length of one prefix at the start of `text` with the blanks after it; 0 when there is none.
std::size_t prefix_length(std::string_view text) {
    std::size_t length = 0;
    if (text.starts_with(NO_LOG_FILE)) {
        length = NO_LOG_FILE.size();
    } else if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        // For "[INFO] ready" the bracket closes at index 5, so the length is 6, and 7 with the
        // blank after it.
        if (close == std::string_view::npos || !is_prefix_inside(text.substr(1, close - 1))) return 0;
        length = close + 1;
    } else {
        return 0;
    }
    while (length < text.size() && text[length] == ' ') ++length;
    return length;
}

}  // namespace

std::string console_text(std::string_view line) {
    // The CR goes first, so that a line of prefixes alone ends up empty. The loop below ends
    // because a prefix found has a length of at least 1.
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (std::size_t length = prefix_length(line)) line.remove_prefix(length);
    return std::string(line);
}

bool has_log_prefix(std::string_view line) { return prefix_length(line) > 0; }

}  // namespace quarn
