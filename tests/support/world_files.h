#pragma once
// Bytes of a Bedrock world's own files, written the way the game and LevelDB write them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/world_bytes.h"

namespace quarn::test {

// A LevelDB log file holding `records`, fragmented across 32 KiB blocks as LevelDB writes them.
std::string leveldb_log_bytes(const std::vector<std::string>& records);

// LevelDB's varint and length-prefixed text, and a manifest edit that adds table `number` of
// `size` bytes at `level`.
std::string varint(std::uint64_t value);
std::string prefixed(const std::string& text);
std::string new_file_edit(std::uint64_t level, std::uint64_t number, std::uint64_t size);

// LevelDB's compression types as Bedrock's LevelDB writes them.
enum class TableCompression : unsigned char { none = 0, snappy = 1, zlib = 2, zlib_raw = 4 };

// A LevelDB table file of `entries` (sorted by key), as doc/table_format.md lays it out: data
// blocks of about `block_size` bytes, each compressed as asked and followed by its type and masked
// CRC-32C, an empty metaindex, the index and the footer.
std::string leveldb_table_bytes(const std::vector<std::pair<std::string, std::string>>& entries,
                                TableCompression compression, std::size_t block_size = 4096);
// Sorted keys "key000000"... with values of `value_bytes` bytes that compress a little.
std::vector<std::pair<std::string, std::string>> table_entries(std::size_t count, std::size_t value_bytes = 100);

// A small whole world: level.dat, levelname.txt, and a database whose manifest lists the tables
// 000005.ldb (`table_bytes` when given, else a table compressed as raw Deflate) and 000003.ldb (a
// table compressed with zlib's header), each at its size, and the live log 000006.log with records;
// also as a tree of relative paths ("db/" a folder).
std::map<std::string, std::string> world_tree(std::string_view level_name,
                                              const std::optional<std::string>& table_bytes = std::nullopt);
void write_world_files(const std::filesystem::path& folder, std::string_view level_name,
                       const std::optional<std::string>& table_bytes = std::nullopt);

}  // namespace quarn::test
