#pragma once
// LevelDB's table files (doc/table_format.md): blocks of sorted entries, each block followed by a
// trailer of its compression type and the masked CRC-32C of the block and that type, then an index
// of the data blocks, a metaindex (the filter block) and a 48-byte footer with the two blocks'
// places and the table's magic number. Bedrock's LevelDB compresses with zlib (type 2, with zlib's
// header, and type 4, raw Deflate) besides Snappy (type 1).
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/format_error.h"

namespace quarn {

// Reads every block of a table whole: the footer's magic, the index, the metaindex, every data and
// filter block, each one's checksum, its compression and the entries it holds. Throws FormatError
// naming the block that cannot be read ("data block at byte 4096: checksum mismatch"). Returns the
// number of data blocks read.
std::size_t check_table(std::string_view file_bytes);

}  // namespace quarn
