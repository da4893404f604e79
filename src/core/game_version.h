#pragma once
// A version of the game: the numbers a world's level.dat records (lastOpenedWithVersion,
// MinimumCompatibleClientVersion) or an installed game reports, compared as the game's releases run.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class GameVersion {
public:
    // Up to three numbers count: major, minor, patch (a level.dat's fourth and fifth are the
    // build and a pre-release flag). Nothing from an empty list or one of negatives only.
    static std::optional<GameVersion> from_numbers(const std::vector<long long>& numbers);
    // "1.21.50", "1.21.50.7", "26.1"; nullopt for anything that is not dotted numbers.
    static std::optional<GameVersion> parse(std::string_view text);

    // As releases run: the year-based numbers the game has begun to use ("26.1", which some
    // records write "1.26.1") come after every 1.x release.
    std::strong_ordering operator<=>(const GameVersion& other) const { return key_ <=> other.key_; }
    bool operator==(const GameVersion& other) const { return key_ == other.key_; }

    // "1.21.50", "26.1.0": the normalised numbers.
    std::string text() const;

private:
    std::vector<long long> key_;  // three numbers, year-based ones as they are
};

}  // namespace quarn
