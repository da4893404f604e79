#pragma once
// Bedrock's level.dat: an 8-byte header (storage version, then the length of the rest, both 32-bit
// little-endian) and a little-endian NBT compound.
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

// Throws FormatError (formats/leveldb_manifest.h) with what is wrong when the bytes are not a
// whole level.dat: a short or wrong header, a root that is not a compound, a tag cut short, an
// unknown tag type, nesting deeper than any world needs, or bytes after the root.
void check_level_dat(std::string_view file_bytes);

// The game versions a level.dat records at its root, as lists of numbers: the one the world was
// last opened with (lastOpenedWithVersion) and the oldest game that may open it
// (MinimumCompatibleClientVersion); nothing for a tag that is missing or no list of whole numbers.
struct LevelVersions {
    std::optional<std::vector<long long>> last_opened;
    std::optional<std::vector<long long>> minimum_client;
};
// Throws FormatError as check_level_dat does.
LevelVersions read_level_versions(std::string_view file_bytes);

}  // namespace quarn
