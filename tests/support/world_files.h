#pragma once
// Bytes of a Bedrock world's own files, written the way the game and LevelDB write them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// A small whole world: level.dat, levelname.txt, and a database whose manifest lists the tables
// 000005.ldb (`table_bytes`, 100 bytes unless given) and 000003.ldb (40 bytes).
void write_world_files(const std::filesystem::path& folder, std::string_view level_name,
                       const std::string& table_bytes = std::string(100, 't'));

}  // namespace quarn::test
