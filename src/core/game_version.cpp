/*
 * Brings dotted text or a list of numbers to a key of exactly three numbers, which versions are
 * compared by. parse only splits the text; from_numbers then applies the rules on negatives, years
 * and length, and text joins the key again.
 */
#include "core/game_version.h"

#include <charconv>

namespace quarn {

namespace {

// Releases 1.26 onwards are numbered by year: 26.x.
constexpr long long FIRST_YEAR_MINOR = 26;

}  // namespace

std::optional<GameVersion> GameVersion::from_numbers(const std::vector<long long>& numbers) {
    if (numbers.empty()) return std::nullopt;
    std::vector<long long> key(numbers.begin(), numbers.end());
    for (long long number : key) {
        if (number < 0) return std::nullopt;
    }
    // 1.26.x written the old way is the year-based 26.x.
    if (key.size() >= 2 && key[0] == 1 && key[1] >= FIRST_YEAR_MINOR) key.erase(key.begin());
    // Comes after the year rule, so {1, 26, 1, 0} ends as 26.1.0; {1, 21, 50, 7} loses its 7 and
    // {26, 1} gains a 0.
    key.resize(3, 0);
    GameVersion version;
    version.key_ = std::move(key);
    return version;
}

std::optional<GameVersion> GameVersion::parse(std::string_view text) {
    std::vector<long long> numbers;
    while (!text.empty()) {
        long long number = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end == text.data()) return std::nullopt;
        numbers.push_back(number);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (text.empty()) break;
        // A dot needs something after it: "1.21." fails here, "1..2" at the next from_chars.
        if (text.front() != '.' || text.size() == 1) return std::nullopt;
        text.remove_prefix(1);
    }
    return from_numbers(numbers);
}

std::string GameVersion::text() const {
    std::string shown;
    for (long long number : key_) {
        if (!shown.empty()) shown += '.';
        shown += std::to_string(number);
    }
    return shown;
}

}  // namespace quarn
