#pragma once
// Bedrock's level.dat: an 8-byte header (storage version, then the length of the rest, both 32-bit
// little-endian) and a little-endian NBT compound.
#include <string_view>

namespace quarn {

// Throws FormatError (formats/leveldb_manifest.h) with what is wrong when the bytes are not a
// whole level.dat: a short or wrong header, a root that is not a compound, a tag cut short, an
// unknown tag type, nesting deeper than any world needs, or bytes after the root.
void check_level_dat(std::string_view file_bytes);

}  // namespace quarn
